// The update window's layout table: every control inside the client area
// and clear of the others, at the design size and after any resize.
#include "forms/form1_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace mrx {
namespace {

bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

TEST(Form1Layout, NothingOverlapsNothingIsCutOffAtAnySize) {
  struct Size {
    int width, height;
  } sizes[] = {{kForm1ClientWidth, kForm1ClientHeight}, {kForm1ClientWidth + 100, kForm1ClientHeight + 80},
               {1920, 1080}, {kForm1ClientWidth, kForm1ClientHeight + 300},
               {kForm1ClientWidth + 300, kForm1ClientHeight}};
  const auto& items = form1_layout();
  for (const Size& s : sizes) {
    for (size_t i = 0; i < items.size(); ++i) {
      const Rect a = anchored(items[i].design, items[i].anchors, s.width, s.height);
      SCOPED_TRACE(std::string(items[i].name) + " at " + std::to_string(s.width) + "x" +
                   std::to_string(s.height));
      EXPECT_GE(a.x, 0);
      EXPECT_GE(a.y, 0);
      EXPECT_LE(a.right(), s.width);
      EXPECT_LE(a.bottom(), s.height);
      // RichEdit2 is never shown; the indicator is, once there is a result.
      if (items[i].control == Form1Control::RichEdit2) continue;
      for (size_t j = i + 1; j < items.size(); ++j) {
        if (items[j].control == Form1Control::RichEdit2) continue;
        const Rect b = anchored(items[j].design, items[j].anchors, s.width, s.height);
        EXPECT_FALSE(overlap(a, b)) << "overlaps " << items[j].name;
      }
    }
  }
}

TEST(Form1Layout, AnchorsHoldOnResize) {
  // Growing by (dw, dh): a control held by both edges of a direction
  // stretches, one held by the far edge keeps its distance to it, the rest
  // stay put; shrinking back gives the design rectangle.
  const int dw = 100, dh = 80;
  for (const Form1Item& item : form1_layout()) {
    SCOPED_TRACE(item.name);
    const Rect d = item.design;
    const Rect r = anchored(d, item.anchors, kForm1ClientWidth + dw, kForm1ClientHeight + dh);
    const Anchors& a = item.anchors;
    EXPECT_EQ(r.width, d.width + (a.left && a.right ? dw : 0));
    EXPECT_EQ(r.x, d.x + (!a.left && a.right ? dw : 0));
    EXPECT_EQ(r.height, d.height + (a.top && a.bottom ? dh : 0));
    EXPECT_EQ(r.y, d.y + (!a.top && a.bottom ? dh : 0));
    if (a.right) {
      EXPECT_EQ(kForm1ClientWidth + dw - r.right(), kForm1ClientWidth - d.right());
    }
    if (a.bottom) {
      EXPECT_EQ(kForm1ClientHeight + dh - r.bottom(), kForm1ClientHeight - d.bottom());
    }
    EXPECT_EQ(anchored(d, a, kForm1ClientWidth, kForm1ClientHeight), d);
  }
  // Smaller than the design: a stretched control never gets a negative size.
  const Rect tiny = anchored(form1_item(Form1Control::RichEdit1).design,
                             form1_item(Form1Control::RichEdit1).anchors, 10, 10);
  EXPECT_EQ(tiny.width, 0);
  EXPECT_EQ(tiny.height, 0);
}

TEST(Form1Layout, EveryControlAndMenuCommandOnce) {
  std::vector<int> seen(kForm1Controls, 0);
  for (const Form1Item& i : form1_layout()) ++seen[static_cast<size_t>(i.control)];
  for (const Form1MenuEntry& m : form1_menu()) ++seen[static_cast<size_t>(m.control)];
  for (size_t c = 0; c < kForm1Controls; ++c) EXPECT_EQ(seen[c], 1) << c;
}

}  // namespace
}  // namespace mrx
