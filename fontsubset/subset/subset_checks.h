// What every subset must be, checked with the tests' own font reader and the
// plain word sum, so that a fault in the subsetter's reader or its fast sum
// cannot hide itself.
#pragma once

#include "subset/subset.h"
#include "testing_font.h"

namespace subset::testing {

// The listed tables in tag order, end to end; every table sum and the
// whole-font sum right; the kept glyphs' bytes unchanged and all others empty.
// Reports failures through GoogleTest.
void expectSoundSubset(const ByteVector& input, const Subset& subset, bool rebuilt);

}  // namespace subset::testing
