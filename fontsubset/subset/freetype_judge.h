// FreeType as the judge of subsets: it reads fonts with code of its own, so a
// subset that it draws exactly as the original draws what the original drew.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "testing_font.h"

namespace subset::testing {

struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// Null when FreeType cannot start.
Library openLibrary();
// Null when FreeType refuses the font. `bytes` must outlive the face.
Face openFace(FT_Library library, const ByteVector& bytes);

// The characters of the Basic Multilingual Plane the face maps, ascending.
std::vector<std::uint16_t> mappedCharacters(FT_Face face);

// Checks through GoogleTest that `subset` gives `character` the glyph
// `original` gives it, with the same unscaled outline and advance, and with
// `hinted` also the same bitmaps at two sizes, where the hinting programs run.
void expectSameDrawing(FT_Face original, FT_Face subset, std::uint16_t character, bool hinted);

}  // namespace subset::testing
