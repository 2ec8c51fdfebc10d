/*
 * Test helpers that load fonts with FreeType and judge whether a subset draws each character as
 * the original does. The character must map to the same glyph index in both fonts. The unscaled,
 * unhinted outlines must then match in points, tags, contours and advance. When `hinted` is set,
 * bitmaps rendered at 13 and 40 pixels must also match. openLibrary and openFace return null when
 * FreeType reports an error. FreeType does not copy the memory passed to FT_New_Memory_Face, so
 * the bytes must outlive the Face.
 */
#include "freetype_judge.h"

#include FT_OUTLINE_H

#include <gtest/gtest.h>

namespace subset::testing {
namespace {

struct Outline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  FT_Pos advance = 0;
};

Outline outlineOf(FT_Face face, FT_UInt glyph) {
  Outline out;
  // Loading with no scaling and no hinting gives coordinates in font units, so the two outlines
  // can be compared exactly.
  EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
  const FT_Outline& o = face->glyph->outline;
  out.points.assign(o.points, o.points + o.n_points);
  out.tags.assign(o.tags, o.tags + o.n_points);
  out.contours.assign(o.contours, o.contours + o.n_contours);
  out.advance = face->glyph->advance.x;
  return out;
}

struct Bitmap {
  int left = 0, top = 0;
  unsigned width = 0, rows = 0;
  std::vector<unsigned char> pixels;
  bool operator==(const Bitmap&) const = default;
};

Bitmap bitmapOf(FT_Face face, FT_UInt glyph, FT_UInt pixels) {
  Bitmap out;
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, pixels), 0);
  EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_RENDER), 0);
  const FT_Bitmap& b = face->glyph->bitmap;
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  out.width = b.width;
  out.rows = b.rows;
  for (unsigned row = 0; row < b.rows; ++row) {
    // Copies row by row using the pitch, so any row padding is dropped and equality compares only
    // visible pixels.
    const unsigned char* line = b.buffer + static_cast<std::ptrdiff_t>(row) * b.pitch;
    out.pixels.insert(out.pixels.end(), line, line + b.width);
  }
  return out;
}

}  // namespace

Library openLibrary() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  return Library(library);
}

Face openFace(FT_Library library, const ByteVector& bytes) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) !=
      0) {
    return nullptr;
  }
  return Face(face);
}

std::vector<std::uint16_t> mappedCharacters(FT_Face face) {
  std::vector<std::uint16_t> out;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return out;
  FT_UInt glyph = 0;
  // Walks the Unicode charmap until FreeType signals the end with glyph 0, or until the first code
  // above 0xFFFF.
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && code <= 0xFFFF;
       code = FT_Get_Next_Char(face, code, &glyph)) {
    out.push_back(static_cast<std::uint16_t>(code));
  }
  return out;
}

void expectSameDrawing(FT_Face original, FT_Face subset, std::uint16_t character, bool hinted) {
  SCOPED_TRACE(::testing::Message() << "U+" << std::hex << character);
  const FT_UInt glyph = FT_Get_Char_Index(original, character);
  ASSERT_NE(glyph, 0u);
  // The subset must keep the original glyph ids, not only the same drawing.
  ASSERT_EQ(FT_Get_Char_Index(subset, character), glyph);
  const Outline a = outlineOf(original, glyph);
  const Outline b = outlineOf(subset, glyph);
  EXPECT_EQ(a.contours, b.contours);
  EXPECT_EQ(a.tags, b.tags);
  EXPECT_EQ(a.advance, b.advance);
  ASSERT_EQ(a.points.size(), b.points.size());
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    EXPECT_TRUE(a.points[i].x == b.points[i].x && a.points[i].y == b.points[i].y) << i;
  }
  if (!hinted) return;
  for (FT_UInt pixels : {13u, 40u}) {
    EXPECT_EQ(bitmapOf(original, glyph, pixels), bitmapOf(subset, glyph, pixels))
        << pixels << " px";
  }
}

}  // namespace subset::testing
