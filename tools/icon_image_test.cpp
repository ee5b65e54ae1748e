// The icon decoder of the icon tool: the program's own icon, and every cut or corrupted copy
// of the program's resources.
#include "tools/icon_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/resource.h"
#include "platform/user/resources.h"
#include "qeltcfg_resources.h"
#include "tests/support/damaged_copies.h"

namespace qelt::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An owned, resizable copy of the embedded resources, so that the damage test works on its own
// bytes and not on the program's.
Bytes ProgramResources() { return Bytes(qeltcfg_resources, qeltcfg_resources + qeltcfg_resources_size); }

// Folds both failures into nullopt: bytes that do not parse as a resource file, and a group that
// does not decode. `entries` outlives the call that views it.
std::optional<IconImage> Decode(const Bytes& res, WORD group) {
  const auto entries = qelt::user::ParseResourceFile(res);
  return entries ? DecodeIcon(*entries, group) : std::nullopt;
}

TEST(IconImage, TheProgramsIconIsThirtyTwoSquareWithATransparentBackground) {
  const auto icon = Decode(ProgramResources(), IDI_QELTCFG);
  ASSERT_TRUE(icon) << "no icon group " << IDI_QELTCFG;
  ASSERT_EQ(icon->width, 32);
  ASSERT_EQ(icon->height, 32);
  // Row by row from the top: (9, 3) is element 3 * 32 + 9 = 105. The width is fixed at 32, so the
  // size assertions must come first.
  auto at = [&](int x, int y) { return icon->rgba[static_cast<std::size_t>(y * 32 + x)]; };
  EXPECT_EQ(at(0, 0), 0u) << "corner not transparent";
  EXPECT_EQ(at(31, 31), 0u) << "corner not transparent";
  // Alpha is the high byte and red the low one: 0xFF800000 is A=FF, B=80, G=0, R=0.
  EXPECT_EQ(at(9, 3), 0xFF800000u) << "the letter A, top row: navy";
  EXPECT_EQ(at(24, 9), 0xFF0000FFu) << "the first slider's knob: red";
  EXPECT_EQ(at(29, 20), 0xFF00FFFFu) << "the second slider's knob: yellow";
  EXPECT_FALSE(Decode(ProgramResources(), IDI_QELTCFG + 1)) << "no such group";
  EXPECT_FALSE(Decode({}, IDI_QELTCFG));
}

TEST(IconImage, CutOrCorruptResourcesNeverReadOutsideTheirBytes) {
  // Whatever decodes has a pixel for each cell.
  qelt::testing::ForEachDamagedCopy(ProgramResources(), [](const Bytes& bytes,
                                                           const std::string& what) {
    // Failing to decode is an accepted result for a damaged copy; only a decoded icon is checked.
    if (const auto icon = Decode(bytes, IDI_QELTCFG)) {
      // Checked before the product below, which then stays at or under 256 * 256 = 65536. A failed
      // ASSERT leaves only this lambda call.
      ASSERT_TRUE(icon->width > 0 && icon->width <= 256 && icon->height > 0 &&
                  icon->height <= 256) << what;
      ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(icon->width * icon->height)) << what;
    }
  });
}

}  // namespace
}  // namespace qelt::tools
