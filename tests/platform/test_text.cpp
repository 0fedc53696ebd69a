// Text in rectangles: alignment, word break, ellipsis, prefixes, tabs and
// measuring, checked on the recording canvas with fixed metrics (7 pixels
// a character, 16 a line).
#include <gtest/gtest.h>

#include <QImage>

#include "platform/native/pvqtcanvas.h"
#include "platform/pvrecordingcanvas.h"
#include "support_platform.h"

namespace {

// One row of the table: the text and flags given to DrawText, and what the canvas must then have
// logged. An empty Runs means that no TextRun may appear at all.
struct TTextCase {
  const char* Name;
  const char* Text;
  uint32_t Format;
  // Expected runs: text and box; at most three.
  struct TRun {
    const char* Text;
    TRect Box;
  };
  std::vector<TRun> Runs;
  // DrawText's return value: the distance from the rectangle's top to the bottom of the last line,
  // not the text height alone. Centred vertically, a 16-pixel line starts (40 - 16) / 2 = 12 down,
  // so the result is 28.
  int32_t Result;
};

// 100 pixels hold 14 characters of 7 pixels (98), which decides where the cases below break or
// shorten their text.
const TRect kRect(10, 20, 110, 60);  // 100 x 40

// Boxes are left, top, right, bottom, and cover just the characters of their run. Centring rounds
// down: "Hello" is 35 wide, 65 pixels are left over, so it starts at 10 + 32 = 42. "one two three"
// takes 91 pixels and " four" would make 126, hence the break. A tab fills up to the next multiple
// of eight characters, so "a\tb" becomes nine characters, 63 pixels. In "line breaks" the third
// run ends at 68, below the rectangle's bottom of 60, and is still expected.
const std::vector<TTextCase> kCases = {
    {"left", "Hello", DT_SINGLELINE, {{"Hello", {10, 20, 45, 36}}}, 16},
    {"centre", "Hello", DT_SINGLELINE | DT_CENTER, {{"Hello", {42, 20, 77, 36}}}, 16},
    {"right", "Hello", DT_SINGLELINE | DT_RIGHT, {{"Hello", {75, 20, 110, 36}}}, 16},
    {"vcentre", "Hello", DT_SINGLELINE | DT_VCENTER, {{"Hello", {10, 32, 45, 48}}}, 28},
    {"bottom", "Hello", DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, {{"Hello", {75, 44, 110, 60}}}, 40},
    // 26 letters are 182 pixels: 11 letters and the dots (98) fit.
    {"ellipsis",
     "abcdefghijklmnopqrstuvwxyz",
     DT_SINGLELINE | DT_END_ELLIPSIS,
     {{"abcdefghijk...", {10, 20, 108, 36}}},
     16},
    {"ellipsis right",
     "abcdefghijklmnopqrstuvwxyz",
     DT_SINGLELINE | DT_END_ELLIPSIS | DT_RIGHT,
     {{"abcdefghijk...", {12, 20, 110, 36}}},
     16},
    {"fits, no ellipsis", "short", DT_SINGLELINE | DT_END_ELLIPSIS, {{"short", {10, 20, 45, 36}}}, 16},
    {"word break",
     "one two three four",
     DT_WORDBREAK,
     {{"one two three", {10, 20, 101, 36}}, {"four", {10, 36, 38, 52}}},
     32},
    {"word break centred",
     "one two three four",
     DT_WORDBREAK | DT_CENTER,
     {{"one two three", {14, 20, 105, 36}}, {"four", {46, 36, 74, 52}}},
     32},
    // A word wider than the rectangle stays whole on its own line.
    {"long word",
     "abcdefghijklmnopq xy",
     DT_WORDBREAK,
     {{"abcdefghijklmnopq", {10, 20, 129, 36}}, {"xy", {10, 36, 24, 52}}},
     32},
    {"line breaks",
     "a\r\nbb\nccc",
     0,
     {{"a", {10, 20, 17, 36}}, {"bb", {10, 36, 24, 52}}, {"ccc", {10, 52, 31, 68}}},
     48},
    {"single line ignores breaks", "a\nb", DT_SINGLELINE, {{"a b", {10, 20, 31, 36}}}, 16},
    {"prefix", "&File", DT_SINGLELINE, {{"File", {10, 20, 38, 36}}}, 16},
    {"double ampersand", "A&&B", DT_SINGLELINE, {{"A&B", {10, 20, 31, 36}}}, 16},
    {"no prefix", "&File", DT_SINGLELINE | DT_NOPREFIX, {{"&File", {10, 20, 45, 36}}}, 16},
    {"tabs expanded", "a\tb", DT_SINGLELINE | DT_EXPANDTABS, {{"a       b", {10, 20, 73, 36}}}, 16},
    {"empty", "", DT_SINGLELINE, {}, 0},
};

class TextFlags : public ::testing::TestWithParam<TTextCase> {};

TEST_P(TextFlags, RunsLandWhereTheFlagsSay) {
  const TTextCase& c = GetParam();
  TRecordingCanvas canvas;
  canvas.SetTextMetrics(7, 16);
  // A copy, because DrawText takes the rectangle by reference and changes it when DT_CALCRECT is
  // set.
  TRect r = kRect;
  int32_t result = canvas.DrawText(r, c.Text, c.Format);
  EXPECT_EQ(result, c.Result);
  EXPECT_EQ(r, kRect) << "drawing leaves the rectangle alone";
  auto runs = canvas.Find("TextRun");
  // Must stop the test on a mismatch: the loop below indexes c.Runs by the number of logged runs.
  ASSERT_EQ(runs.size(), c.Runs.size()) << canvas.Dump();
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i]->Text, c.Runs[i].Text) << i;
    EXPECT_EQ(runs[i]->Rect, c.Runs[i].Box) << i << "\n" << canvas.Dump();
    EXPECT_EQ(runs[i]->Depth, 1);
  }
  // The call itself is logged beside its runs, with the flags and rectangle as they were passed
  // in.
  const TCanvasCall* call = canvas.Last("DrawText");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Flags, c.Format);
  EXPECT_EQ(call->Rect, kRect);
}

// GoogleTest takes only letters, digits and underscores in these names and needs them unique.
// "fits, no ellipsis" becomes "fits__no_ellipsis", so two rows must not differ in punctuation
// alone.
INSTANTIATE_TEST_SUITE_P(Table, TextFlags, ::testing::ValuesIn(kCases), [](const auto& AParam) {
  std::string n = AParam.param.Name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Expected is the rectangle after the call: its left and top stay, its right and bottom shrink or
// grow to the text.
struct TMeasureCase {
  const char* Text;
  uint32_t Format;
  TRect Expected;
  int32_t Result;
};

// The measured width is that of the widest line and may exceed the rectangle: 26 letters give a
// right edge of 10 + 182 = 192, unless the ellipsis shortens them to 98 pixels. A break at the end
// opens another line, so "x\n" is 32 high, while empty text measures nothing in either direction.
TEST(TextMeasure, CalcRectDrawsNothingAndMeasures) {
  const TMeasureCase cases[] = {
      {"Hello", DT_SINGLELINE | DT_CALCRECT, {10, 20, 45, 36}, 16},
      {"one two three four", DT_WORDBREAK | DT_CALCRECT, {10, 20, 101, 52}, 32},
      // Right and centre alignment do not move the measured rectangle.
      {"one two three four", DT_WORDBREAK | DT_CALCRECT | DT_RIGHT, {10, 20, 101, 52}, 32},
      {"a\r\nbb\nccc", DT_CALCRECT, {10, 20, 31, 68}, 48},
      {"abcdefghijklmnopqrstuvwxyz", DT_SINGLELINE | DT_CALCRECT | DT_END_ELLIPSIS, {10, 20, 108, 36}, 16},
      {"abcdefghijklmnopqrstuvwxyz", DT_SINGLELINE | DT_CALCRECT, {10, 20, 192, 36}, 16},
      {"", DT_CALCRECT | DT_WORDBREAK, {10, 20, 10, 20}, 0},
      {"x\n", DT_CALCRECT, {10, 20, 17, 52}, 32},
  };
  for (const auto& c : cases) {
    // A new canvas for each case, so that the log searched below holds this case's call alone.
    TRecordingCanvas canvas;
    canvas.SetTextMetrics(7, 16);
    TRect r = kRect;
    EXPECT_EQ(canvas.DrawText(r, c.Text, c.Format), c.Result) << c.Text;
    EXPECT_EQ(r, c.Expected) << c.Text;
    EXPECT_TRUE(canvas.Find("TextRun").empty()) << c.Text;
    EXPECT_EQ(canvas.Last("DrawText")->ResultRect, c.Expected);
  }
}

// 50 pixels hold seven characters (49), and the dots take three of them, which leaves the four of
// "a lo".
TEST(TextMeasure, ModifyStringReturnsTheShortenedText) {
  TRecordingCanvas canvas;
  canvas.SetTextMetrics(7, 16);
  TRect r(0, 0, 50, 16);
  std::string shortened;
  canvas.DrawText(r, "a long caption", DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, &shortened);
  EXPECT_EQ(shortened, "a lo...");
}

// SetTextMetrics is not called here, so the sizes come from the font: doubling its height from 12
// to 24 doubles the character width to 14 and the line to 32. Empty text has no width but keeps
// the line height.
TEST(TextMeasure, MetricsFollowTheFontOnTheRecordingCanvas) {
  TRecordingCanvas canvas;
  EXPECT_EQ(canvas.TextExtent("abc"), TSize(21, 16));  // the 12-pixel default font
  canvas.Font().SetHeight(-24);
  EXPECT_EQ(canvas.TextExtent("abc"), TSize(42, 32));
  EXPECT_EQ(canvas.TextExtent(""), TSize(0, 32));
}

TEST(TextMeasure, RecordsColourFontAndStyle) {
  TRecordingCanvas canvas;
  canvas.Font().SetName("Mono");
  canvas.Font().SetStyle(fsBold | fsItalic);
  canvas.Font().SetColor(clRed);
  TRect r(0, 0, 100, 20);
  canvas.DrawText(r, "x", DT_SINGLELINE);
  const TCanvasCall* run = canvas.Last("TextRun");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->Color, clRed);
  EXPECT_EQ(run->FontName, "Mono");
  EXPECT_EQ(run->FontStyle, fsBold | fsItalic);
  // A system colour is logged as its plain value.
  canvas.Font().SetColor(clWindowText);
  canvas.DrawText(r, "y", DT_SINGLELINE);
  EXPECT_EQ(canvas.Last("TextRun")->Color, ColorToRGB(clWindowText));
}

// Both draws go to one log. The first must leave no Fill, so the single one found later belongs to
// the opaque draw, and it covers the two characters (14 x 16), not the whole rectangle.
TEST(TextMeasure, OpaqueBackgroundFillsEachLineBox) {
  TRecordingCanvas canvas;
  canvas.SetTextMetrics(7, 16);
  canvas.Brush().Color = clYellow;
  TRect r(0, 0, 100, 40);
  canvas.DrawText(r, "ab", DT_SINGLELINE);
  EXPECT_TRUE(canvas.Find("Fill").empty()) << "transparent by default";
  canvas.SetBkMode(bkOpaque);
  canvas.DrawText(r, "ab", DT_SINGLELINE);
  auto fills = canvas.Find("Fill");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0]->Rect, TRect(0, 0, 14, 16));
  EXPECT_EQ(fills[0]->Color, clYellow);
}

// The same layout on the Qt canvas with a real font.
class QtText : public PlatformTest {};

// The installed font decides the exact sizes, so only relations and generous bounds are checked.
TEST_F(QtText, RealFontMeasuresAndDraws) {
  QImage img = WhiteImage(200, 60);
  {
    // The block ends the canvas before the image's pixels are read.
    TQtCanvas canvas(&img);
    TRect r(0, 0, 200, 60);
    int32_t h = canvas.DrawText(r, "Measure me", DT_SINGLELINE | DT_CALCRECT);
    EXPECT_GT(h, 8);
    EXPECT_GT(r.Width(), 30);
    EXPECT_EQ(r.Height(), h);
    TRect narrow(0, 0, 40, 60);
    canvas.DrawText(narrow, "Measure me", DT_SINGLELINE | DT_CALCRECT | DT_END_ELLIPSIS);
    EXPECT_LE(narrow.Width(), 40);
    TRect d(5, 5, 195, 55);
    canvas.Font().SetColor(clBlack);
    canvas.DrawText(d, "Measure me", DT_SINGLELINE | DT_VCENTER);
  }
  // Counts clearly dark pixels; the pale edges of smoothed glyphs do not count.
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (qGray(img.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 20) << "glyphs were painted";
}

// Ten wide letters do not fit in 20 pixels. The right edge is exclusive, so column 20 is the first
// that must stay white.
TEST_F(QtText, TextOutsideTheRectangleIsClipped) {
  QImage img = WhiteImage(100, 40);
  {
    TQtCanvas canvas(&img);
    canvas.Font().SetColor(clBlack);
    TRect r(0, 0, 20, 40);
    canvas.DrawText(r, "WWWWWWWWWW", DT_SINGLELINE);
  }
  for (int y = 0; y < 40; ++y)
    for (int x = 20; x < 100; ++x) ASSERT_EQ(PixelAt(img, x, y), clWhite) << x << "," << y;
}

TEST_F(QtText, RotatedTextGoesUpFromItsOrigin) {
  QImage img = WhiteImage(60, 120);
  {
    TQtCanvas canvas(&img);
    canvas.Font().SetColor(clBlack);
    // Tenths of a degree, counterclockwise: 900 turns the text to run upwards.
    canvas.Font().SetOrientation(900);
    canvas.Brush().Style = bsClear;
    canvas.TextOut(10, 110, "Vertical");
  }
  int above = 0, right = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 60; ++x)
      if (qGray(img.pixel(x, y)) < 100) {
        // Ink more than ten rows above the origin shows that the text climbs; ink beyond column 40
        // would mean that it runs sideways.
        if (y < 100) ++above;
        if (x > 40) ++right;
      }
  EXPECT_GT(above, 20);
  EXPECT_EQ(right, 0);
}

}  // namespace
