// Displays and images through the C API: the list, matching bounds, far coordinates, thread
// rules and bitmap representations.
#include "views_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

namespace cef_test {
namespace {

using cef_sim::Finding;

class DisplayTest : public ViewsTest {};

TEST_F(DisplayTest, ListCountsAndMatchingBoundsInDipAndPixels) {
  // Each entry is bounds, work area, scale and primary flag. The second display starts at DIP x
  // 1920 with scale 2, so its monitor's left edge is 1920 × 2 = 3840 and its dpi is 96 × 2 = 192.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true},
                         {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2.0f, false}});
  EXPECT_EQ(cef_display_get_count(), 2u);
  ASSERT_EQ(win32_sim::monitors().size(), 2u);
  EXPECT_EQ(win32_sim::monitors()[1].spec.dpi, 192u);
  EXPECT_EQ(win32_sim::monitors()[1].spec.rect.left, 3840);

  // count is in and out: it gives the capacity of out and returns how many displays were written.
  // A capacity of 1 yields only the first display.
  cef_display_t* out[4] = {};
  size_t count = 1;
  cef_display_get_alls(&count, out);
  ASSERT_EQ(count, 1u);
  release(out[0]);
  count = 4;
  cef_display_get_alls(&count, out);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(out[1]->get_device_scale_factor(out[1]), 2.0f);
  release(out[0]);
  release(out[1]);

  // The same rectangle lies on the second display in DIP but on neither in pixels, where the
  // first display's centre is the nearer one.
  cef_rect_t probe{3000, 0, 100, 100};
  cef_display_t* in_dip = cef_display_get_matching_bounds(&probe, 0);
  cef_display_t* in_pixels = cef_display_get_matching_bounds(&probe, 1);
  EXPECT_EQ(in_dip->get_device_scale_factor(in_dip), 2.0f);
  EXPECT_EQ(in_pixels->get_device_scale_factor(in_pixels), 1.0f);
  release(in_dip);
  release(in_pixels);

  cef_display_t* primary = cef_display_get_primary();
  cef_sim::set_displays({{{0, 0, 1280, 720}, {0, 0, 1280, 700}, 1.5f, true}});
  EXPECT_EQ(primary->get_bounds(primary).width, 1280) << "a display answers its current values";
  release(primary);
  // With no displays, each lookup returns its empty value: null or 0.
  cef_sim::set_displays({});
  EXPECT_EQ(cef_display_get_primary(), nullptr);
  EXPECT_EQ(cef_display_get_count(), 0u);
  EXPECT_EQ(cef_display_get_matching_bounds(&probe, 0), nullptr);
}

TEST_F(DisplayTest, MatchingBoundsIsLoggedWithItsArguments) {
  cef_rect_t probe{10, 20, 300, 400};
  release(cef_display_get_matching_bounds(&probe, 1));
  auto logged = cef_sim::calls("cef_display_get_matching_bounds");
  ASSERT_EQ(logged.size(), 1u);
  // Arguments are logged as "x, y, WxH", followed by the pixel flag.
  EXPECT_EQ(logged[0].arguments, "10, 20, 300x400, pixels 1");
}

// Coordinates near the 32-bit limit: pixel edges are clamped, and the nearest display is found
// without the squared distance overflowing.
TEST_F(DisplayTest, FarCoordinatesNeitherOverflowNorPickTheWrongDisplay) {
  // In pixels the left edge is 2147483000 × 2 and the right edge is (2147483000 + 600) × 2, both
  // past INT_MAX (2147483647), so both edges clamp to INT_MAX.
  cef_sim::set_displays({{{2147483000, 0, 600, 100}, {2147483000, 0, 600, 100}, 2.0f, true}});
  ASSERT_EQ(win32_sim::monitors().size(), 1u);
  RECT rect = win32_sim::monitors()[0].spec.rect;
  EXPECT_EQ(rect.left, INT_MAX);
  EXPECT_EQ(rect.right, INT_MAX);

  cef_sim::set_displays(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true},
       {{2147481000, 2147481000, 1000, 1000}, {2147481000, 2147481000, 1000, 1000}, 2.0f, false}});
  // The probe's x and y each differ from the far display's centre by about 4.29e9. The squared
  // sum, about 3.7e19, lies outside a signed 64-bit range, yet the first display must still be
  // picked.
  cef_rect_t probe{INT_MIN, INT_MIN, 10, 10};
  cef_display_t* nearest = cef_display_get_matching_bounds(&probe, 0);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(nearest->get_device_scale_factor(nearest), 1.0f);
  release(nearest);
}

// Display functions and display and image methods belong to the UI thread like every other
// Views call: elsewhere they are refused with their failure value.
TEST_F(DisplayTest, DisplayAndImageCallsOffTheUiThreadAreWrongThread) {
  // The eight calls made on the worker thread are each expected to raise a WrongThread finding.
  cef_sim::allow(Finding::WrongThread);
  // The display and image are created on the UI thread so the worker has valid objects to misuse.
  cef_display_t* primary = cef_display_get_primary();
  cef_image_t* image = cef_image_create();
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(image, nullptr);
  std::vector<unsigned char> pixel(4);
  std::thread([&] {
    cef_rect_t probe{0, 0, 10, 10};
    EXPECT_EQ(cef_display_get_primary(), nullptr);
    EXPECT_EQ(cef_display_get_count(), 0u);
    cef_display_t* out[1] = {};
    size_t count = 1;
    cef_display_get_alls(&count, out);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cef_display_get_matching_bounds(&probe, 0), nullptr);
    EXPECT_EQ(primary->get_device_scale_factor(primary), 0.0f);
    EXPECT_EQ(primary->get_bounds(primary).width, 0);
    EXPECT_EQ(primary->get_work_area(primary).width, 0);
    EXPECT_EQ(image->add_bitmap(image, 1.0f, 1, 1, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE,
                                pixel.data(), 4),
              0);
  }).join();
  // Eight findings: get_primary, get_count, get_alls, get_matching_bounds,
  // get_device_scale_factor, get_bounds, get_work_area and add_bitmap.
  EXPECT_EQ(cef_sim::ledger().count(Finding::WrongThread), 8u);
  // The refused add_bitmap left the image without any representation.
  EXPECT_EQ(cef_sim::image_info(image)->representations.size(), 0u);
  release(primary);
  release(image);
}

TEST_F(DisplayTest, AddBitmapAcceptsOnlyWellFormedNewRepresentations) {
  cef_image_t* image = cef_image_create();
  ASSERT_NE(image, nullptr);
  // A 2 × 3 bitmap at four bytes per pixel needs 24 bytes.
  std::vector<unsigned char> pixels(2 * 3 * 4);
  struct Case {
    const char* what;
    float scale;
    int width;
    int height;
    int color;
    int alpha;
    const void* data;
    size_t size;
    int answer;
  };
  // Only two rows succeed. The second row repeats scale 1.0, scale must be positive, and 23 bytes
  // falls one short of 2 × 3 × 4. Later rows use scale 3.0 so that a rejection never comes from a
  // repeated scale.
  const Case cases[] = {
      {"opaque at 1x", 1.0f, 2, 3, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE, pixels.data(),
       24, 1},
      {"the same scale again", 1.0f, 2, 3, 0, 0, pixels.data(), 24, 0},
      {"premultiplied at 2x", 2.0f, 2, 3, 0, CEF_ALPHA_TYPE_PREMULTIPLIED, pixels.data(), 24, 1},
      {"scale 0", 0.0f, 2, 3, 0, 0, pixels.data(), 24, 0},
      {"negative scale", -1.0f, 2, 3, 0, 0, pixels.data(), 24, 0},
      {"width 0", 3.0f, 0, 3, 0, 0, pixels.data(), 0, 0},
      {"null data", 3.0f, 2, 3, 0, 0, nullptr, 24, 0},
      {"size too small", 3.0f, 2, 3, 0, 0, pixels.data(), 23, 0},
  };
  for (const Case& c : cases) {
    cef_color_type_t color{};
    cef_alpha_type_t alpha{};
    // Copies the plain int from the table into the enum variables, so the table can hold raw
    // numbers such as 0.
    std::memcpy(&color, &c.color, sizeof color);
    std::memcpy(&alpha, &c.alpha, sizeof alpha);
    EXPECT_EQ(image->add_bitmap(image, c.scale, c.width, c.height, color, alpha, c.data, c.size),
              c.answer)
        << c.what;
  }
  // Even a well-formed row at the new scale 3.0 is now refused.
  cef_sim::refuse_add_bitmap();
  EXPECT_EQ(image->add_bitmap(image, 3.0f, 2, 3, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE,
                              pixels.data(), 24),
            0);
  auto info = cef_sim::image_info(image);
  ASSERT_TRUE(info);
  // Only the 1x and 2x rows were kept, in order, so index 1 is the premultiplied one.
  ASSERT_EQ(info->representations.size(), 2u);
  EXPECT_EQ(info->representations[1].alpha, CEF_ALPHA_TYPE_PREMULTIPLIED);
  release(image);
  // A failed creation returns null rather than an image.
  cef_sim::fail_image_create();
  EXPECT_EQ(cef_image_create(), nullptr);
}

} // namespace
} // namespace cef_test
