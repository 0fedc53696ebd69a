/*
 * Makes a painter for each of the four paint styles, with the platform's themes on and off, lets
 * it draw the same grid parts onto a recording canvas and checks the calls. With themes on, XP and
 * Default are expected to use named theme elements and glyph images; the other pairings use plain
 * lines, edges and fills. The themes must be switched before a painter is made, since it settles
 * then how it will draw. The tests share one canvas and clear it between cases. At the end whole
 * drawing logs are compared as text to show which styles look the same.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/pvbitmap.h"
#include "platform/pvimagelist.h"
#include "platform/pvrecordingcanvas.h"
#include "platform/pvthemes.h"
#include "support_views.h"
#include "views/pvxpaintstyles.h"

namespace {

constexpr TpvxPaintStyle kStyles[] = {psDefault, psStandard, psFlat, psXP};

class PaintStyles : public ViewsTest {
protected:
  void SetUp() override {
    ViewsTest::SetUp();
    C.SetTextMetrics(7, 16);
  }
  // A painter of the style made while the platform's themes are as given.
  std::unique_ptr<TpvxCustomGridPainter> Make(TpvxPaintStyle AStyle, bool AThemes) {
    // The order matters: the painter keeps the answer it finds here, so a switch after
    // CreateGridPainter would no longer change how it draws.
    SetThemes(AThemes);
    return CreateGridPainter(AStyle);
  }
  // Splits the expected results: Standard and Flat draw the plain way even with themes on, and XP
  // and Default do so once themes are off.
  static bool Themed(TpvxPaintStyle AStyle, bool AThemes) { return AThemes && (AStyle == psXP || AStyle == psDefault); }
  // The theme elements drawn, by name.
  std::vector<std::string> Elements() const {
    std::vector<std::string> out;
    for (const auto* c : C.Find("ThemeElement")) out.push_back(c->Text);
    return out;
  }
  TRecordingCanvas C;
  TTestStyle St{0xF0E0D0, clNavy};
};

// The names are indexed by the enum's value, so their order must follow it; the result tells the
// failing pairing in a trace.
std::string Name(TpvxPaintStyle S, bool Themes) {
  static const char* names[] = {"Default", "Standard", "Flat", "XP"};
  return std::string(names[S]) + (Themes ? " themed" : " plain");
}

TEST_F(PaintStyles, ClassTableReportsStyleAndPostfix) {
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      auto p = Make(ps, themes);
      EXPECT_EQ(p->GetPaintStyle(), ps) << Name(ps, themes);
      EXPECT_EQ(GridPainterClass[ps]()->GetPaintStyle(), ps);
      // Flat and Standard keep their postfix whatever the platform does; XP and Default share XP
      // with themes on and fall back to STD without.
      const char* postfix = ps == psStandard ? "STD" : ps == psFlat ? "FLAT" : themes ? "XP" : "STD";
      EXPECT_EQ(p->GetPostfix(), postfix) << Name(ps, themes);
      EXPECT_EQ(p->GetScrollButtonSize(), 10);
      // The spacing goes by the style alone, not by the themes: XP without themes still reports
      // (2, 2).
      const bool xp = ps == psXP || ps == psDefault;
      EXPECT_EQ(p->GetItemButtonThemeSpacing(), xp ? TSize(2, 2) : TSize(0, 0)) << Name(ps, themes);
    }
  }
  // The XP postfix follows the platform at the moment of the call.
  auto xp = Make(psXP, true);
  // Only the postfix is asked afresh. How the painter draws stays as it was when made, which the
  // last test checks.
  SetThemes(false);
  EXPECT_EQ(xp->GetPostfix(), "STD");
}

TEST_F(PaintStyles, Borders) {
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      SCOPED_TRACE(Name(ps, themes));
      auto p = Make(ps, themes);
      C.Clear();
      p->DrawBorder(&C, TRect(0, 0, 50, 30), tsNormal);
      if (Themed(ps, themes)) {
        EXPECT_EQ(Elements(), std::vector<std::string>{"teEditTextNormal"});
        const auto* e = C.Last("ThemeElement");
        EXPECT_EQ(e->Rect, TRect(0, 0, 50, 30));
        // Only the outer ring may show: the inside is clipped away.
        EXPECT_TRUE(e->HasClip);
        // The clip must be gone again, or whatever is drawn next on this canvas would be cut to
        // the ring.
        EXPECT_FALSE(C.HasClip());
        continue;
      }
      const auto lines = TopCalls(C, "Polyline");
      ASSERT_EQ(lines.size(), 2u);
      // Flat uses the shadow colour for both lines; the others draw the second in the highlight,
      // which gives the border its sunken look.
      const TColor bottom = ps == psFlat ? clBtnShadow : clBtnHighlight;
      EXPECT_EQ(lines[0]->Color, ColorToRGB(clBtnShadow));
      EXPECT_EQ(lines[1]->Color, ColorToRGB(bottom));
      EXPECT_EQ(lines[0]->Points.front(), TPoint(0, 29));
    }
  }
}

TEST_F(PaintStyles, ZoneHeaders) {
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      SCOPED_TRACE(Name(ps, themes));
      auto p = Make(ps, themes);
      C.Clear();
      // Hot is passed, but a header does not show it: the themed element is still the Normal one
      // and the plain frame carries no hot flag.
      p->DrawHeader(&C, TRect(0, 0, 120, 22), "Fields", tsHot);
      const auto* dt = C.Last("DrawText");
      ASSERT_NE(dt, nullptr);
      EXPECT_EQ(dt->Text, "Fields");
      EXPECT_EQ(dt->Flags, 0x18025u | DT_NOPREFIX);
      if (Themed(ps, themes)) {
        EXPECT_EQ(Elements(), std::vector<std::string>{"tebHeaderBackgroundNormal"});
        EXPECT_EQ(dt->Rect, TRect(0, 0, 120, 22));
        continue;
      }
      // Without themes the frame takes one pixel a side, and text and fill share what is left; the
      // themed text uses the whole rectangle.
      EXPECT_EQ(dt->Rect, TRect(1, 1, 119, 21));
      EXPECT_TRUE(dt->HasClip);  // clipped to the inside
      EXPECT_FALSE(C.HasClip());
      const auto fill = TopCalls(C, "FillRect");
      ASSERT_EQ(fill.size(), 1u);
      EXPECT_EQ(fill[0]->Rect, TRect(1, 1, 119, 21));
      if (ps == psFlat) {
        const auto edge = TopCalls(C, "DrawEdge");
        ASSERT_EQ(edge.size(), 1u);
        EXPECT_EQ(edge[0]->Kind, EDGE_BUMP);
        EXPECT_EQ(edge[0]->Flags, 0x400Fu);
        EXPECT_EQ(fill[0]->Color, ColorToRGB(clBtnShadow));
      } else {
        const auto fc = TopCalls(C, "DrawFrameControl");
        ASSERT_EQ(fc.size(), 1u);
        EXPECT_EQ(fc[0]->Flags, DFCS_BUTTONPUSH);  // the state is not shown
        EXPECT_EQ(fill[0]->Color, ColorToRGB(clBtnFace));
      }
    }
  }
}

TEST_F(PaintStyles, AxisItemsAndTheirMeasure) {
  // Both tables are indexed by the theme state's number. Disabled is expected to use the normal
  // header element, while the push-button frame does mark it as inactive.
  const char* headerItem[4] = {"thHeaderItemNormal", "thHeaderItemHot", "thHeaderItemPressed", "thHeaderItemNormal"};
  const uint32_t frame[4] = {0, DFCS_HOT, DFCS_PUSHED, DFCS_INACTIVE};
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      auto p = Make(ps, themes);
      for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(Name(ps, themes) + " state " + std::to_string(s));
        C.Clear();
        p->DrawAxisItem(&C, TRect(0, 0, 80, 20), static_cast<TpvxThemeState>(s), St);
        const auto fills = TopCalls(C, "FillRect");
        if (Themed(ps, themes)) {
          EXPECT_EQ(Elements(), std::vector<std::string>{headerItem[s]});
          EXPECT_TRUE(fills.empty());
          continue;
        }
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0]->Color, 0xF0E0D0);
        // Flat shows the same raised edge in the four states; Standard tells them apart by the
        // frame's flags. The fill leaves room for the frame, one pixel a side for the edge and two
        // for the button.
        if (ps == psFlat) {
          const auto edge = TopCalls(C, "DrawEdge");
          ASSERT_EQ(edge.size(), 1u);
          EXPECT_EQ(edge[0]->Kind, EDGE_RAISED);
          EXPECT_EQ(edge[0]->Flags, 0x100Fu);
          EXPECT_EQ(fills[0]->Rect, TRect(1, 1, 79, 19));
        } else {
          EXPECT_EQ(TopCalls(C, "DrawFrameControl").at(0)->Flags, DFCS_BUTTONPUSH | frame[s]);
          EXPECT_EQ(fills[0]->Rect, TRect(2, 2, 78, 18));
        }
      }
      // Without themes the measure is the inset of the fill above: 1 for Flat's edge, 2 for the
      // push button. With themes the expected size is the content rectangle that the theme leaves
      // in a header item of 20 by 20.
      const TSize m = p->MeasureAxisItem(&C, tsNormal, St);
      if (Themed(ps, themes)) {
        const TRect content = ThemeServices()->ContentRect(&C, thHeaderItemNormal, TRect(0, 0, 20, 20));
        EXPECT_EQ(m, TSize(content.Width(), content.Height()));
      } else {
        EXPECT_EQ(m, ps == psFlat ? TSize(1, 1) : TSize(2, 2)) << Name(ps, themes);
      }
    }
  }
}

TEST_F(PaintStyles, TreeButtonsAndSortArrows) {
  const TColor shadow = GetShadowColor(0xF0E0D0, -50);
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      SCOPED_TRACE(Name(ps, themes));
      auto p = Make(ps, themes);
      // Four draws go into one log, at x = 10, 30, 50 and 70, so the checks below find them by
      // their order.
      C.Clear();
      p->DrawTreeButton(&C, TPoint(10, 20), tbkPlusButton, St, false);
      p->DrawTreeButton(&C, TPoint(30, 20), tbkTreeButtonMinus, St, true);
      p->DrawSortArrow(&C, St, TPoint(50, 20), tstUp);
      p->DrawSortArrow(&C, St, TPoint(70, 20), tstUnknown);
      if (Themed(ps, themes)) {
        // Of the four only the plus button is a theme element; the hierarchy button and the two
        // arrows come from the glyph images, where Kind is the image's index.
        EXPECT_EQ(Elements(), std::vector<std::string>{"ttGlyphClosed"});
        EXPECT_EQ(C.Last("ThemeElement")->Rect, TRect(10, 20, 19, 29));
        const auto glyphs = C.Find("DrawImage");
        ASSERT_EQ(glyphs.size(), 3u);
        EXPECT_EQ(glyphs[0]->Kind, 3u);  // hierarchy, expanded
        EXPECT_EQ(glyphs[0]->Rect, TRect(30, 20, 39, 29));
        EXPECT_EQ(glyphs[1]->Kind, 4u);  // sorted up
        EXPECT_EQ(glyphs[2]->Kind, 6u);  // not sorted
        continue;
      }
      const auto boxes = TopCalls(C, "Rectangle");
      ASSERT_GE(boxes.size(), 2u);
      EXPECT_EQ(boxes[0]->Rect, TRect(10, 20, 19, 29));
      EXPECT_EQ(boxes[0]->PenColor, shadow);
      EXPECT_EQ(boxes[0]->BrushColor, 0xF0E0D0);
      EXPECT_EQ(boxes[1]->PenColor, GetHighlightColor(0xF0E0D0, 19));  // selected
      const auto tri = TopCalls(C, "Polygon");
      ASSERT_EQ(tri.size(), 3u);  // one up, then up and down
      // A single arrow up, drawn at y = 20, has its base at 25 and its tip at 22. With an unknown
      // order it moves up one pixel, to 24 and 21, so that the arrow down fits below it with its
      // base at 25.
      EXPECT_EQ(tri[0]->Points, (std::vector<TPoint>{{51, 25}, {57, 25}, {54, 22}}));
      EXPECT_EQ(tri[1]->Points, (std::vector<TPoint>{{71, 24}, {77, 24}, {74, 21}}));
      EXPECT_EQ(tri[2]->Points, (std::vector<TPoint>{{71, 25}, {77, 25}, {74, 28}}));
      EXPECT_EQ(tri[0]->BrushColor, shadow);
    }
  }
}

TEST_F(PaintStyles, DropDownButtons) {
  const TpvxThemeButtonOptions dd{tboHasDropDownButton};
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      auto p = Make(ps, themes);
      for (int s = 0; s < 4; ++s) {
        const auto state = static_cast<TpvxThemeState>(s);
        SCOPED_TRACE(Name(ps, themes) + " state " + std::to_string(s));
        C.Clear();
        p->DrawDropDownButton(&C, St, TRect(100, 0, 120, 20), dd, tstDown, state);
        if (Themed(ps, themes)) {
          const auto sep = TopCalls(C, "LineTo");
          ASSERT_EQ(sep.size(), 1u);
          EXPECT_EQ(sep[0]->Rect, TRect(100, 3, 100, 17));
          const auto g = C.Find("DrawImage");
          ASSERT_EQ(g.size(), 1u);
          EXPECT_EQ(g[0]->Kind, 7u);
          continue;
        }
        const auto tri = TopCalls(C, "Polygon");
        ASSERT_EQ(tri.size(), 1u);
        const auto fills = TopCalls(C, "FillRect");
        if (ps == psFlat) {
          // Disabled is the odd state for Flat: it is filled in silver like hot, but gets no
          // frame.
          const bool framed = state == tsHot || state == tsPressed;
          EXPECT_EQ(TopCalls(C, "Polyline").size(), framed ? 2u : 0u);
          EXPECT_EQ(fills.size(), state == tsNormal ? 0u : 1u);
          if (!fills.empty()) {
            EXPECT_EQ(fills[0]->Color, state == tsPressed ? clGray : clSilver);
          }
          EXPECT_EQ(tri[0]->BrushColor, state == tsPressed ? clSilver : clWhite);
          EXPECT_EQ(tri[0]->Points[0], TPoint(107, 8));  // no pressed offset
        } else {
          const auto frame = TopCalls(C, "Polyline");
          ASSERT_EQ(frame.size(), 2u);
          // The first of the two frame lines turns from highlight to shadow on pressing, so the
          // button changes from raised to sunken.
          EXPECT_EQ(frame[0]->Color, ColorToRGB(state == tsPressed ? clBtnShadow : clBtnHighlight));
          ASSERT_EQ(fills.size(), state == tsNormal ? 1u : 2u);
          EXPECT_EQ(fills[0]->Rect, TRect(101, 1, 119, 19));
          if (state == tsHot) {
            EXPECT_EQ(fills[1]->Color, ColorToRGB(clBtnHighlight));
          }
          EXPECT_EQ(tri[0]->BrushColor, clBlack);
          // Pressed, the triangle moves one pixel right and down, from (107, 8) to (108, 9), as if
          // pushed in with the button.
          EXPECT_EQ(tri[0]->Points[0], state == tsPressed ? TPoint(108, 9) : TPoint(107, 8));
        }
      }
    }
  }
  // Themed: with a sort arrow the two glyphs sit side by side; a filtered
  // field gets its own glyph; without the drop-down option nothing shows.
  auto xp = Make(psXP, true);
  C.Clear();
  xp->DrawDropDownButton(&C, St, TRect(100, 0, 130, 20),
                         TpvxThemeButtonOptions{tboHasDropDownButton, tboHasSortArrow, tboHasFilteredValues}, tstDown,
                         tsNormal);
  const auto g = C.Find("DrawImage");
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0]->Kind, 8u);
  EXPECT_EQ(g[1]->Kind, 5u);
  // Glyphs are 9 wide and overlap by a pixel: with the drop-down glyph at x, the sort glyph starts
  // at x - 8.
  EXPECT_EQ(g[1]->Rect.Left, g[0]->Rect.Left - 9 + 1);
  C.Clear();
  xp->DrawDropDownButton(&C, St, TRect(100, 0, 130, 20), TpvxThemeButtonOptions{tboHasSortArrow}, tstDown, tsNormal);
  EXPECT_TRUE(C.Calls().empty());
}

TEST_F(PaintStyles, DropDownRects) {
  const TpvxThemeButtonOptions sort{tboHasDropDownButton, tboHasSortArrow};
  const TpvxThemeButtonOptions plain{tboHasDropDownButton};
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      SCOPED_TRACE(Name(ps, themes));
      auto p = Make(ps, themes);
      // A rectangle of -1 on all sides is the answer when the button is too narrow; 45 pixels do
      // not leave room, themed or plain.
      EXPECT_EQ(p->GetDropDownButtonRect(TRect(0, 0, 45, 30), sort), TRect(-1, -1, -1, -1));
      if (Themed(ps, themes)) {
        // 20 high, two glyphs and the spacing wide with a sort arrow.
        EXPECT_EQ(p->GetDropDownButtonRect(TRect(0, 0, 100, 30), sort), TRect(100 - 18 - 4, 5, 100, 25));
        // With no sort arrow the width is one glyph of 9, the spacing of 4 and one pixel more, 14
        // in all: left is 100 - 14 = 86.
        EXPECT_EQ(p->GetDropDownButtonRect(TRect(0, 0, 100, 30), plain), TRect(100 - 9 - 4 - 1, 5, 100, 25));
      } else {
        // Plain, the button is a square of 16, one pixel off the right edge and centred in height:
        // (30 - 16) / 2 = 7.
        EXPECT_EQ(p->GetDropDownButtonRect(TRect(0, 0, 100, 30), sort), TRect(83, 7, 99, 23));
      }
    }
  }
}

TEST_F(PaintStyles, FieldButtons) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  const TpvxThemeButtonOptions all{tboHasDropDownButton, tboHasSortArrow, tboHasFilteredValues};
  const TRect button(0, 0, 160, 24);
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      SCOPED_TRACE(Name(ps, themes));
      auto p = Make(ps, themes);
      C.Clear();
      TRegion covered;
      p->DrawItemButton(&C, button, "Region", &il, 0, all, tstUp, tsHot, St, &covered);
      EXPECT_EQ(covered.BoundingRect(), button);
      // Asking for the drop-down's place with the same button and options gives the limit for the
      // rest: the text, or the sort arrow after it, stays clear of this left edge by at least one
      // pixel.
      const TRect d = p->GetDropDownButtonRect(button, all);
      const auto* dt = C.Last("DrawText");
      ASSERT_NE(dt, nullptr);
      EXPECT_EQ(dt->Text, "Region");
      EXPECT_EQ(dt->Flags, 0x18024u | DT_NOPREFIX);
      const auto* img = C.Last("DrawImage");
      ASSERT_NE(img, nullptr);
      if (Themed(ps, themes)) {
        EXPECT_EQ(Elements(), std::vector<std::string>{"tbPushButtonHot"});
        const TRect content = ThemeServices()->ContentRect(&C, tbPushButtonHot, button);
        EXPECT_EQ(img->Rect.Left, content.Left + 2);
        // The text starts 18 after the image's left edge, 16 for the image and 2 for a gap, as it
        // does in the plain button below: 3 + 18 = 21.
        EXPECT_EQ(dt->Rect, TRect(content.Left + 2 + 18, content.Top + 1, d.Left - 1, content.Bottom - 1));
        // Button text colour, no italic, no background, no sort arrow here.
        EXPECT_EQ(dt->Color, ColorToRGB(clBtnText));
        EXPECT_EQ(C.Last("TextRun")->FontStyle, 0);
        EXPECT_TRUE(TopCalls(C, "FillRect").empty());
        EXPECT_TRUE(TopCalls(C, "Polygon").empty());
        continue;
      }
      // Frame by style: the flat button does not show the hot state.
      if (ps == psFlat) {
        const auto edge = TopCalls(C, "DrawEdge");
        ASSERT_EQ(edge.size(), 1u);
        EXPECT_EQ(edge[0]->Kind, EDGE_BUMP);
        EXPECT_EQ(edge[0]->Flags, 0x400Fu);
        EXPECT_TRUE(TopCalls(C, "DrawFrameControl").empty());
      } else {
        EXPECT_EQ(TopCalls(C, "DrawFrameControl").at(0)->Flags, DFCS_BUTTONPUSH | DFCS_HOT);
      }
      const auto fills = TopCalls(C, "FillRect");
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0]->Rect, TRect(1, 1, 159, 23));
      EXPECT_EQ(img->Rect, TRect(3, 4, 19, 20));
      // T = (21, 2, d.Left - 1, 22); the sort arrow takes its right end.
      const int32_t arrowX = d.Left - 1 - 9 - (ps == psFlat ? 3 : 0);
      const auto tri = TopCalls(C, "Polygon");
      ASSERT_EQ(tri.size(), 1u);
      // Points[2] is the tip. The arrow's top is at (2 + 22 - 9) / 2 + 1 = 8 in whole numbers, and
      // an arrow up has its tip 2 below that, at y = 10.
      EXPECT_EQ(tri[0]->Points[2], TPoint(arrowX + 4, (2 + 22 - 9) / 2 + 1 + 4 - 2));
      EXPECT_EQ(dt->Rect, TRect(21, 2, arrowX, 22));
      EXPECT_EQ(dt->Color, clNavy);
      EXPECT_EQ(C.Last("TextRun")->FontStyle, fsItalic);  // filtered
      EXPECT_TRUE(dt->HasClip);
      EXPECT_FALSE(C.HasClip());
    }
  }
}

TEST_F(PaintStyles, FieldButtonEdgeCases) {
  for (bool themes : {true, false}) {
    // A flat field button looks the same hot as normal; a standard one not.
    auto flat = Make(psFlat, themes);
    // The dumps compare the drawing as a whole instead of call by call. A null image list with
    // index -1 stands for no image, and a null region means that the covered area is not wanted.
    TRecordingCanvas a, b;
    flat->DrawItemButton(&a, TRect(0, 0, 100, 20), "Year", nullptr, -1, {}, tstUp, tsNormal, St, nullptr);
    flat->DrawItemButton(&b, TRect(0, 0, 100, 20), "Year", nullptr, -1, {}, tstUp, tsHot, St, nullptr);
    EXPECT_EQ(a.Dump(), b.Dump());
    auto standard = Make(psStandard, themes);
    a.Clear();
    b.Clear();
    standard->DrawItemButton(&a, TRect(0, 0, 100, 20), "Year", nullptr, -1, {}, tstUp, tsNormal, St, nullptr);
    standard->DrawItemButton(&b, TRect(0, 0, 100, 20), "Year", nullptr, -1, {}, tstUp, tsHot, St, nullptr);
    EXPECT_NE(a.Dump(), b.Dump());
    // 47 pixels inside the content area (the button less its frame, the
    // margin and one more on the left) show a sort arrow, 46 do not.
    for (int32_t w : {46, 47}) {
      C.Clear();
      // The 5 added is what the button takes from the content: 46 gives a button of 51 and no
      // arrow, 47 one of 52 with an arrow.
      standard->DrawItemButton(&C, TRect(0, 0, w + 5, 20), "Year", nullptr, -1, TpvxThemeButtonOptions{tboHasSortArrow},
                               tstUp, tsNormal, St, nullptr);
      EXPECT_EQ(TopCalls(C, "Polygon").size(), w == 47 ? 1u : 0u) << w;
    }
  }
  // Themed, a sort arrow without a drop-down button is not drawn at all.
  auto xp = Make(psXP, true);
  C.Clear();
  xp->DrawItemButton(&C, TRect(0, 0, 160, 24), "Year", nullptr, -1, TpvxThemeButtonOptions{tboHasSortArrow}, tstUp,
                     tsNormal, St, nullptr);
  EXPECT_TRUE(C.Find("DrawImage").empty());
  EXPECT_TRUE(C.Find("Polygon").empty());
}

TEST_F(PaintStyles, DataCellGridLines) {
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      SCOPED_TRACE(Name(ps, themes));
      auto p = Make(ps, themes);
      C.Clear();
      p->DrawDataCell(&C, TRect(0, 0, 60, 18), "7", taRightJustify, {}, St, 100, nullptr, -1);
      const auto lines = TopCalls(C, "LineTo");
      ASSERT_EQ(lines.size(), 2u);
      // The line colour goes by style and not by theme, so XP without themes still differs from
      // Standard here. That is why DrawAll can leave the data cell out.
      const bool xp = ps == psXP || ps == psDefault;
      const TColor want = xp ? 0xE5D7D0 : GetShadowColor(ColorToRGB(clBtnHighlight), -50);
      EXPECT_EQ(lines[0]->Color, want);
      EXPECT_EQ(lines[1]->Color, want);
    }
  }
}

TEST_F(PaintStyles, ButtonsScrollButtonsAndToolButtons) {
  // Here spin is indexed by the direction and state by the theme state; joined they name the
  // expected element, so direction 2 and state 1 give tsUpHot.
  const char* spin[4] = {"tsUpHorz", "tsDownHorz", "tsUp", "tsDown"};
  const char* state[4] = {"Normal", "Hot", "Pressed", "Disabled"};
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      auto p = Make(ps, themes);
      for (int s = 0; s < 4; ++s) {
        const auto st = static_cast<TpvxThemeState>(s);
        SCOPED_TRACE(Name(ps, themes) + " state " + state[s]);
        C.Clear();
        p->DrawButton(&C, TRect(0, 0, 40, 20), st);
        if (Themed(ps, themes)) {
          EXPECT_EQ(Elements(), std::vector<std::string>{std::string("tbPushButton") + state[s]});
        } else if (ps == psFlat) {
          const auto edge = TopCalls(C, "DrawEdge");
          // Flat has no frame at rest: hot raises an edge, pressed sinks one, and normal and
          // disabled leave the canvas empty.
          if (st == tsHot || st == tsPressed) {
            ASSERT_EQ(edge.size(), 1u);
            EXPECT_EQ(edge[0]->Kind, st == tsHot ? BDR_RAISEDINNER : BDR_SUNKENOUTER);
            EXPECT_EQ(edge[0]->Flags, BF_RECT);
          } else {
            EXPECT_TRUE(C.Calls().empty());
          }
        } else {
          EXPECT_EQ(TopCalls(C, "DrawFrameControl").size(), 1u);
        }

        for (int dir = 0; dir < 4; ++dir) {
          C.Clear();
          p->DrawScrollButton(&C, TRect(0, 0, 10, 20), static_cast<TpvxThemeDirection>(dir), st);
          if (Themed(ps, themes)) {
            EXPECT_EQ(Elements(), std::vector<std::string>{std::string(spin[dir]) + state[s]});
          } else if (ps == psFlat) {
            static const TColor fill[4] = {clBtnFace, clSilver, clGray, clBtnFace};
            EXPECT_EQ(TopCalls(C, "Polyline").at(0)->Color, clGray);
            EXPECT_EQ(TopCalls(C, "FillRect").at(0)->Rect, TRect(1, 1, 9, 19));
            EXPECT_EQ(TopCalls(C, "FillRect").at(0)->Color, ColorToRGB(fill[s]));
            EXPECT_EQ(TopCalls(C, "LineTo").size(), 3u);
          } else {
            EXPECT_EQ(TopCalls(C, "DrawFrameControl").size(), 1u);
            EXPECT_EQ(TopCalls(C, "LineTo").size(), 3u);
          }
        }

        C.Clear();
        p->DrawToolButton(&C, TRect(0, 0, 22, 22), st);
        if (Themed(ps, themes)) {
          EXPECT_EQ(Elements(), std::vector<std::string>{std::string("ttbButton") + state[s]});
        } else {
          // A tool button is the style's button, shown once it is used.
          const bool shown = ps == psFlat ? (st == tsHot || st == tsPressed) : st != tsNormal;
          // Disabled parts the styles: Standard draws its inactive frame for it, Flat nothing.
          // Themed, even the normal state draws an element.
          EXPECT_EQ(C.Calls().empty(), !shown);
        }
      }
    }
  }
}

TEST_F(PaintStyles, ChecksRadiosStatusAndGrip) {
  for (bool themes : {true, false}) {
    for (TpvxPaintStyle ps : kStyles) {
      SCOPED_TRACE(Name(ps, themes));
      auto p = Make(ps, themes);
      C.Clear();
      p->DrawCheck(&C, TRect(0, 0, 13, 13), cbGrayed, tsPressed);
      p->DrawCheck(&C, TRect(0, 0, 13, 13), cbChecked, tsDisabled);
      p->DrawRadio(&C, TRect(0, 0, 13, 13), true, tsHot);
      // DrawStatus writes back the area that is left, so this has to be a variable: it ends as the
      // themed content rectangle, or as the band less its top row.
      TRect status(0, 0, 200, 22);
      p->DrawStatus(&C, status, St);
      p->DrawStatusPane(&C, TRect(0, 0, 50, 22));
      const TRect grip = p->GetSizeGripRect(TRect(0, 0, 100, 50));
      p->DrawSizeGrip(&C, grip);
      if (Themed(ps, themes)) {
        // The list follows the order of the calls above: two checks, radio, band, pane, grip.
        EXPECT_EQ(Elements(),
                  (std::vector<std::string>{"tbCheckBoxMixedPressed", "tbCheckBoxCheckedDisabled",
                                            "tbRadioButtonCheckedHot", "tsStatusRoot", "tsPane", "tsGripper"}));
        EXPECT_EQ(status, ThemeServices()->ContentRect(&C, tsStatusRoot, TRect(0, 0, 200, 22)));
        EXPECT_EQ(grip, TRect(85, 0, 99, 50));
        // The themed grip is drawn 2 pixels further left than the rectangle passed in, 83 against
        // 85.
        EXPECT_EQ(C.Last("ThemeElement")->Rect, TRect(83, 0, 99, 50));
        continue;
      }
      EXPECT_TRUE(C.Find("ThemeElement").empty());
      EXPECT_EQ(TopCalls(C, "Rectangle").size(), 2u);
      EXPECT_EQ(TopCalls(C, "Ellipse").size(), 2u);
      EXPECT_EQ(status, TRect(0, 1, 200, 22));
      EXPECT_EQ(grip, TRect(87, 37, 98, 48));
    }
  }
}

// Every operation of a painter, into one log.
std::string DrawAll(TpvxCustomGridPainter& P, const TpvxCustomThemeStyle& St, TImageList* IL, bool AGridLines) {
  TRecordingCanvas c;
  c.SetTextMetrics(7, 16);
  TPoint tree, hier;
  for (int s = 0; s < 4; ++s) {
    const auto st = static_cast<TpvxThemeState>(s);
    P.DrawBorder(&c, TRect(0, 0, 300, 200), st);
    P.DrawHeader(&c, TRect(0, 0, 300, 20), "Header", st);
    P.DrawAxisItem(&c, TRect(0, 20, 80, 40), st, St);
    P.DrawAxisCell(&c, TRect(0, 20, 120, 44), "Europe",
                   TpvxPropertiesOfCellAxis{pca_Collapsed, pca_HExpanded, pca_Sort}, taCenter, st, St, 100, tree, hier,
                   IL, 0, true);
    P.DrawHeaderCell(&c, TRect(0, 0, 90, 20), "Amount", st, St, IL, 0);
    for (int k = 0; k < 4; ++k) P.DrawTreeButton(&c, TPoint(5, 5), static_cast<TpvxTreeButtonKind>(k), St, s == 1);
    for (int k = 0; k < 3; ++k) P.DrawSortArrow(&c, St, TPoint(5, 5), static_cast<TpvxThemeSortType>(k));
    const TpvxThemeButtonOptions opts{tboHasDropDownButton, tboHasSortArrow, tboHasFilteredValues};
    // The button is drawn where the painter itself places it, so a different GetDropDownButtonRect
    // shows up in the log too.
    P.DrawDropDownButton(&c, St, P.GetDropDownButtonRect(TRect(0, 0, 150, 24), opts), opts, tstDown, st);
    TRegion rg;
    P.DrawItemButton(&c, TRect(0, 0, 150, 24), "Customer", IL, 0, opts, tstDown, st, St, &rg);
    // The covered region is not a draw call, so it is written to the log by hand, as are the
    // status rectangle and the measure below. Painters that draw the same but answer differently
    // then still differ.
    c.Record("Region", rg.BoundingRect());
    P.DrawButton(&c, TRect(0, 0, 30, 20), st);
    P.DrawToolButton(&c, TRect(0, 0, 30, 20), st);
    for (int d = 0; d < 4; ++d) P.DrawScrollButton(&c, TRect(0, 0, 10, 20), static_cast<TpvxThemeDirection>(d), st);
    for (int k = 0; k < 3; ++k) P.DrawCheck(&c, TRect(0, 0, 13, 13), static_cast<TCheckBoxState>(k), st);
    P.DrawRadio(&c, TRect(0, 0, 13, 13), s % 2 == 0, st);
    P.DrawImageCell(&c, TRect(0, 0, 20, 20), st);
    P.DrawScaleSliderButton(&c, TRect(0, 0, 20, 20), St, st);
  }
  TRect status(0, 180, 300, 200);
  P.DrawStatus(&c, status, St);
  c.Record("Status", status);
  P.DrawStatusPane(&c, TRect(0, 181, 80, 200));
  P.DrawSizeGrip(&c, P.GetSizeGripRect(TRect(0, 0, 300, 200)));
  P.DrawRowIndicator(&c, TRect(0, 0, 12, 18), St);
  const TSize m = P.MeasureAxisItem(&c, tsNormal, St);
  c.Record("Measure", TRect(0, 0, m.cx, m.cy));
  // Left out when XP without themes is compared with Standard, whose grid lines have another
  // colour.
  if (AGridLines) P.DrawDataCell(&c, TRect(0, 0, 60, 18), "12.5", taRightJustify, {}, St, 100, IL, 0);
  std::ostringstream os;
  // One call a line, with its depth, place, colours, flags and text, so that a failing comparison
  // can be read line by line.
  for (const auto& k : c.Calls())
    os << k.Op << ' ' << k.Depth << ' ' << k.Rect.Left << ',' << k.Rect.Top << ',' << k.Rect.Right << ','
       << k.Rect.Bottom << " c" << k.Color << " p" << k.PenColor << " b" << k.BrushColor << " f" << k.Flags << " k"
       << k.Kind << " w" << k.FontStyle << " '" << k.Text << "'\n";
  return os.str();
}

TEST_F(PaintStyles, PlainXPDrawsAsStandardAndDefaultAsXP) {
  TImageList il(16, 16);
  TBitmap b(16, 16);
  il.AddMasked(&b, clNone);
  // With themes off XP and Default draw exactly as Standard (the grid
  // lines of data cells aside).
  auto standard = Make(psStandard, false);
  // Standard's log is the yardstick for the two styles that fall back to it.
  const std::string plain = DrawAll(*standard, St, &il, false);
  for (TpvxPaintStyle ps : {psXP, psDefault}) {
    auto p = Make(ps, false);
    EXPECT_EQ(DrawAll(*p, St, &il, false), plain) << Name(ps, false);
  }
  // Themed, Default and XP look the same.
  auto xp = Make(psXP, true);
  auto def = Make(psDefault, true);
  EXPECT_EQ(DrawAll(*xp, St, &il, true), DrawAll(*def, St, &il, true));
  // Make turns the platform's themes off here, and C++ leaves open which argument is worked out
  // first. The result does not depend on it, because xp goes on drawing themed either way.
  EXPECT_NE(DrawAll(*xp, St, &il, true), DrawAll(*Make(psXP, false), St, &il, true));
  // A painter keeps its own decision when the platform changes later.
  SetThemes(false);
  EXPECT_EQ(DrawAll(*xp, St, &il, true), DrawAll(*def, St, &il, true));
  // The stored answer is still true after the switch, unlike GetPostfix, which asks the platform.
  EXPECT_TRUE(static_cast<TpvxXPGridPainter&>(*xp).ThemesEnabled());
}

}  // namespace
