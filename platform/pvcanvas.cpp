/*
 * Holds the parts of drawing that need no particular paint device: text decoding and layout,
 * edges, button frames, gradient checks, clipping and saved states. They end in a few primitives
 * such as FillSolid, MeasureRun, PaintRun and ApplyClip. DrawText passes its text through the
 * shared buffers FText, FRaw, FOut and FLines: prepared, broken into lines, shortened, then
 * painted, so each step relies on the one before. The clip region is kept in device coordinates,
 * while drawing rectangles are shifted by the window origin. TRegion wraps the native region with
 * rectangles whose right and bottom edges are exclusive.
 */
#include "platform/pvcanvas.h"
#include "platform/native/pvnative.h"

#include <QRegion>

#include <algorithm>
#include <cstring>

#include "rtl/unicode.h"

// ------------------------------------------------------------------ helpers

TTriVertex TriVertex(int32_t X, int32_t Y, TColor RGB) {
  // Each 8-bit channel goes into the high byte of a 16-bit one, 0xFF becoming 0xFF00.
  // TriVertexColor drops the low byte again, so a colour survives the round trip.
  TTriVertex v;
  v.x = X;
  v.y = Y;
  v.Red = static_cast<uint16_t>(Red(RGB) << 8);
  v.Green = static_cast<uint16_t>(Green(RGB) << 8);
  v.Blue = static_cast<uint16_t>(Blue(RGB) << 8);
  return v;
}

TColor TriVertexColor(const TTriVertex& V) { return RGBToColor(V.Red >> 8, V.Green >> 8, V.Blue >> 8); }

namespace {

// Uses left plus width because QRect::right() is the last column inside: for left 2 and width 3 it
// gives 4, while TRect needs 5.
TRect FromQRect(const QRect& R) { return TRect(R.left(), R.top(), R.left() + R.width(), R.top() + R.height()); }

}  // namespace

// --------------------------------------------------------------- shown text

namespace {

// The byte length of the shown part of AText when it is cut, or npos when
// it has at most AMax characters. Looks at no more than the characters it
// keeps.
size_t ShownCut(std::string_view AText, int32_t AMax = cShownTextMax) {
  // A limit below 1 counts as 1, which leaves room for the ellipsis alone.
  AMax = std::max(AMax, 1);
  // A character takes at least one byte, so a text with no more bytes than AMax cannot have too
  // many characters.
  if (AText.size() <= static_cast<size_t>(AMax)) return std::string_view::npos;
  int32_t chars = 0;
  size_t cut = std::string_view::npos;
  for (size_t i = 0; i < AText.size(); ++i) {
    if ((static_cast<unsigned char>(AText[i]) & 0xC0) == 0x80) continue;  // inside a character
    // Remembers where the last allowed character starts, since the ellipsis will take its place.
    // With AMax 3, "abcd" sets the cut at 2 and returns it at the fourth character, giving "ab"
    // and the ellipsis; "abc" ends the loop uncut.
    if (chars == AMax - 1) cut = i;
    if (++chars > AMax) return cut;
  }
  return std::string_view::npos;
}

}  // namespace

std::string pvShownText(std::string_view AText) { return pvCutText(AText, cShownTextMax); }

std::string pvCutText(std::string_view AText, int32_t AMaxChars) {
  const size_t cut = ShownCut(AText, AMaxChars);
  if (cut == std::string_view::npos) return std::string(AText);
  return std::string(AText.substr(0, cut)) + "\u2026";
}

// The result points into AText when nothing is cut and into ABuffer otherwise, so both must
// outlive it. Short texts are not copied.
std::string_view pvShownText(std::string_view AText, std::string& ABuffer) {
  const size_t cut = ShownCut(AText);
  if (cut == std::string_view::npos) return AText;
  ABuffer.assign(AText.substr(0, cut)).append("\u2026");
  return ABuffer;
}

// ------------------------------------------------------------------- region

TRegion::TRegion() : FRegion(std::make_unique<TNativeRegion>()) {}
TRegion::TRegion(const TRect& R) : FRegion(std::make_unique<TNativeRegion>(pvxQRect(R))) {}
TRegion::TRegion(const TRegion& Other) : FRegion(std::make_unique<TNativeRegion>(*Other.FRegion)) {}
TRegion& TRegion::operator=(const TRegion& Other) {
  *FRegion = *Other.FRegion;
  return *this;
}
TRegion::~TRegion() = default;
void TRegion::Clear() { *FRegion = QRegion(); }
void TRegion::AddRect(const TRect& R) {
  if (!R.IsEmpty()) *FRegion += pvxQRect(R);
}
void TRegion::Add(const TRegion& Other) { *FRegion += *Other.FRegion; }
void TRegion::Subtract(const TRect& R) { *FRegion -= QRegion(pvxQRect(R)); }
void TRegion::Intersect(const TRect& R) { *FRegion &= pvxQRect(R); }
bool TRegion::IsEmpty() const { return FRegion->isEmpty(); }
bool TRegion::Contains(TPoint P) const { return FRegion->contains(QPoint(P.X, P.Y)); }
TRect TRegion::BoundingRect() const { return FromQRect(FRegion->boundingRect()); }
std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> out;
  for (const QRect& r : *FRegion) out.push_back(FromQRect(r));
  return out;
}

// ------------------------------------------------------------------- canvas

struct TCanvas::TSaved {
  // What SaveDC keeps. HasClip stands apart from Clip because an empty clip region, which lets
  // nothing through, is not the same as having no clip. The pen position is not part of it.
  TFont Font;
  TPen Pen;
  TBrush Brush;
  TPoint Org;
  bool HasClip = false;
  QRegion Clip;
  TBkMode BkMode = bkTransparent;
};

TCanvas::TCanvas() = default;
// Defaulted here rather than in the class, because destroying the saved states needs the full
// definition of TSaved above.
TCanvas::~TCanvas() = default;

// Replaces the two "no colour" values with the caller's default before a system colour is turned
// into RGB.
TColor TCanvas::Resolve(TColor C, TColor ADefault) {
  if (C == clDefault || C == clNone) C = ADefault;
  return ColorToRGB(C);
}

// This body paints nothing and only keeps the pen position; Polyline below does the same with its
// last point.
void TCanvas::LineTo(int32_t X, int32_t Y) { FPenPos = {X, Y}; }
void TCanvas::FillRect(const TRect& R) {
  if (FBrush.Style != bsClear) FillSolid(R, Resolve(FBrush.Color, clWindow));
}
// Paints a frame one pixel wide inside R with the brush colour, not the pen, and whatever the
// brush style.
void TCanvas::FrameRect(const TRect& R) {
  if (R.IsEmpty()) return;
  TColor c = Resolve(FBrush.Color, clWindow);
  FillSolid(TRect(R.Left, R.Top, R.Right, R.Top + 1), c);
  FillSolid(TRect(R.Left, R.Bottom - 1, R.Right, R.Bottom), c);
  FillSolid(TRect(R.Left, R.Top, R.Left + 1, R.Bottom), c);
  FillSolid(TRect(R.Right - 1, R.Top, R.Right, R.Bottom), c);
}
void TCanvas::Polyline(const TPoint* Points, int32_t Count) {
  if (Count > 0) FPenPos = Points[Count - 1];
}
void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  FillSolid(TRect(X, Y, X + 1, Y + 1), Resolve(Color, clBlack));
}
TColor TCanvas::GetPixel(int32_t, int32_t) { return clNone; }

TBkMode TCanvas::SetBkMode(TBkMode Value) {
  TBkMode old = FBkMode;
  FBkMode = Value;
  return old;
}

// Turns UTF-8 into UTF-16 and returns the number of code units, not of characters. A byte that
// starts no valid sequence becomes U+FFFD and decoding resumes at the very next byte, so a cut-off
// E2 82 yields two replacement characters.
int32_t TCanvas::Decode(std::string_view Text, std::u16string& Buf) {
  Buf.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t c = p[i];
    uint32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      Buf.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!ok) {
      Buf.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (cp >= 0x10000) {
      // Above U+FFFF a character becomes a surrogate pair: U+1F600 leaves 0xF600 here, which
      // splits into 0xD83D and 0xDE00.
      cp -= 0x10000;
      Buf.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      Buf.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      Buf.push_back(static_cast<char16_t>(cp));
    }
  }
  return static_cast<int32_t>(Buf.size());
}

// Measures the text as a single run, without line breaks or prefixes. An empty text still has the
// height of a line.
TSize TCanvas::TextExtent(std::string_view Text) {
  int32_t n = Decode(Text, FText);
  return TSize(MeasureRun(FText.data(), n), FontLineHeight());
}

// The background depends on the brush style alone here, whereas DrawText also asks for bkOpaque.
// The pen ends up behind the text.
void TCanvas::TextOut(int32_t X, int32_t Y, std::string_view Text) {
  int32_t n = Decode(Text, FText);
  int32_t w = MeasureRun(FText.data(), n);
  if (FBrush.Style == bsSolid) FillSolid(TRect(X, Y, X + w, Y + FontLineHeight()), Resolve(FBrush.Color, clWindow));
  PaintRun(X, Y, FText.data(), n);
  FPenPos = {X + w, Y};
}

// Unlike TextOut, this fills no background and leaves the pen where it was.
void TCanvas::TextRect(const TRect& R, int32_t X, int32_t Y, std::string_view Text) {
  int32_t n = Decode(Text, FText);
  BeginTextClip(R);
  PaintRun(X, Y, FText.data(), n);
  EndTextClip();
}

int32_t TCanvas::DrawText(TRect& R, std::string_view Text, uint32_t Format, std::string* AModified) {
  return LayoutAndDrawText(R, Text, Format, AModified);
}

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Splits FText into FRaw, whose entries give start, length and width of each line as positions in
// FText. An empty text gives no line at all, while an empty line inside a text gets an entry of
// length 0.
void TCanvas::BreakLines(uint32_t Format, int32_t MaxWidth) {
  FRaw.clear();
  const int32_t n = static_cast<int32_t>(FText.size());
  if (n == 0) return;
  if (Format & DT_SINGLELINE) {
    FRaw.push_back({0, n, MeasureRun(FText.data(), n)});
    return;
  }
  int32_t p0 = 0;
  for (;;) {
    int32_t p1 = p0;
    while (p1 < n && FText[p1] != u'\r' && FText[p1] != u'\n') ++p1;
    if (!(Format & DT_WORDBREAK) || p1 == p0) {
      FRaw.push_back({p0, p1 - p0, MeasureRun(FText.data() + p0, p1 - p0)});
    } else {
      int32_t pos = p0;
      // Adds word after word to the line, measuring from its start so that the blanks between
      // words count. The blanks at a break belong to neither line. With 10 pixels a character and
      // MaxWidth 55, "aa bb cc" fits "aa bb" at 50, fails at 80, and "cc" starts the next line.
      // Every pass moves past a word or blanks, so the loop ends.
      while (pos < p1) {
        const int32_t lineStart = pos;
        int32_t bestEnd = -1, next = p1, bestWidth = 0;
        int32_t j = lineStart;
        while (j < p1) {
          int32_t k = j;
          while (k < p1 && !IsBlank(FText[k])) ++k;
          int32_t m = k;
          while (m < p1 && IsBlank(FText[m])) ++m;
          int32_t w = MeasureRun(FText.data() + lineStart, k - lineStart);
          if (w > MaxWidth && bestEnd >= 0) break;
          // The first word of a line stays on it even when too wide.
          bestEnd = k;
          bestWidth = w;
          next = m;
          j = m;
          if (w > MaxWidth) break;
        }
        FRaw.push_back({lineStart, bestEnd - lineStart, bestWidth});
        pos = next;
      }
    }
    if (p1 >= n) break;
    // One line break: CR LF, LF or CR.
    p0 = p1 + ((FText[p1] == u'\r' && p1 + 1 < n && FText[p1 + 1] == u'\n') ? 2 : 1);
    // A line break at the very end of the text still opens a last, empty line.
    if (p0 >= n) {
      FRaw.push_back({n, 0, 0});
      break;
    }
  }
}

// Copies the lines of FRaw into FOut, shortening those that are too wide, and records in FLines
// where each one lies there. Painting reads FOut, so this runs even when no ellipsis is wanted;
// the limit is then INT32_MAX.
void TCanvas::ApplyEllipsis(int32_t MaxWidth) {
  static constexpr char16_t kDots[] = u"...";
  FOut.clear();
  FLines.clear();
  int32_t dotsWidth = -1;
  for (const TLine& l : FRaw) {
    TLine out{static_cast<int32_t>(FOut.size()), l.Len, l.Width};
    if (l.Width > MaxWidth) {
      if (dotsWidth < 0) dotsWidth = MeasureRun(kDots, 3);
      // The longest start of the line that leaves room for the dots.
      int32_t lo = 0, hi = l.Len;
      // Binary search, which relies on a longer start never being narrower. The middle is rounded
      // up because lo may be set to it: with lo 3 and hi 4, rounding down would give 3 for ever.
      // If not even one character fits, the dots stand alone and may exceed MaxWidth.
      while (lo < hi) {
        int32_t mid = (lo + hi + 1) / 2;
        if (MeasureRun(FText.data() + l.Start, mid) + dotsWidth <= MaxWidth)
          lo = mid;
        else
          hi = mid - 1;
      }
      // Do not split a surrogate pair.
      if (lo > 0 && lo < l.Len && FText[l.Start + lo - 1] >= 0xD800 && FText[l.Start + lo - 1] < 0xDC00) --lo;
      FOut.append(FText, static_cast<size_t>(l.Start), static_cast<size_t>(lo));
      FOut.append(kDots, 3);
      out.Len = lo + 3;
      // Measured again as one run, since the width of joined text need not be the sum of its
      // parts.
      out.Width = MeasureRun(FOut.data() + out.Start, out.Len);
    } else {
      FOut.append(FText, static_cast<size_t>(l.Start), static_cast<size_t>(l.Len));
    }
    FLines.push_back(out);
  }
}

// FOut first serves as scratch for the decoded text and is refilled by ApplyEllipsis once FText is
// ready.
int32_t TCanvas::LayoutAndDrawText(TRect& R, std::string_view Text, uint32_t Format, std::string* AModified) {
  // Prepare the text: prefixes, tabs and, on one line, line breaks.
  Decode(Text, FOut);
  FText.clear();
  int32_t col = 0;
  for (size_t i = 0; i < FOut.size(); ++i) {
    char16_t c = FOut[i];
    if (c == u'&' && !(Format & DT_NOPREFIX)) {
      // The prefix sign is dropped and the character after it taken as it is: "&File" becomes
      // "File", "&&" a single "&", and a sign at the very end vanishes.
      if (i + 1 < FOut.size()) {
        ++i;
        c = FOut[i];
      } else {
        continue;
      }
    } else if (c == u'\t') {
      if (Format & DT_EXPANDTABS) {
        // Fills up to the next multiple of 8 columns and adds at least one space: after "ab" a tab
        // gives six, at column 8 it gives eight. Columns are counted in UTF-16 units and restart
        // at a line break.
        do {
          FText.push_back(u' ');
          ++col;
        } while (col % 8 != 0);
        continue;
      }
      c = u' ';
    } else if ((c == u'\r' || c == u'\n') && (Format & DT_SINGLELINE)) {
      c = u' ';
    }
    FText.push_back(c);
    col = (c == u'\r' || c == u'\n') ? 0 : col + 1;
  }

  // Taken before DT_CALCRECT changes R, so wrapping follows the width the caller passed in.
  const int32_t maxWidth = R.Width();
  BreakLines(Format, maxWidth);
  ApplyEllipsis((Format & DT_END_ELLIPSIS) ? maxWidth : INT32_MAX);

  const int32_t lh = FontLineHeight();
  const int32_t total = static_cast<int32_t>(FLines.size()) * lh;
  int32_t widest = 0;
  for (const TLine& l : FLines) widest = std::max(widest, l.Width);

  // The caller gets the text as laid out, with prefixes removed, dots added and lines joined by CR
  // LF, even when nothing had to be cut. This comes before the DT_CALCRECT exit, so measuring
  // delivers it too.
  if (AModified != nullptr && (Format & DT_MODIFYSTRING) && (Format & DT_END_ELLIPSIS)) {
    std::u16string joined;
    for (size_t i = 0; i < FLines.size(); ++i) {
      if (i > 0) joined += u"\r\n";
      joined.append(FOut, static_cast<size_t>(FLines[i].Start), static_cast<size_t>(FLines[i].Len));
    }
    *AModified = UTF16ToUTF8(joined);
  }

  // Paints nothing. R keeps its top left corner and takes the size of the text, which may be wider
  // than before if a single word did not fit.
  if (Format & DT_CALCRECT) {
    R.Right = R.Left + widest;
    R.Bottom = R.Top + total;
    return total;
  }
  if (FLines.empty()) return 0;

  int32_t top = R.Top;
  int32_t result = total;
  // Vertical alignment works for single lines only. The result then reaches from the top of R to
  // the bottom of the text: with R from 10 to 40 and a line height of 12, top is 19 and the result
  // 21.
  if (Format & DT_SINGLELINE) {
    if (Format & DT_VCENTER)
      top = (R.Top + R.Bottom - lh) / 2;
    else if (Format & DT_BOTTOM)
      top = R.Bottom - lh;
    if (Format & (DT_VCENTER | DT_BOTTOM)) result = top - R.Top + lh;
  }

  bool clip = false;
  if (!(Format & DT_NOCLIP)) {
    // Clips only when the text would leave R, which centred or right-aligned text can also do on
    // the left.
    clip = top < R.Top || top + total > R.Bottom || widest > maxWidth;
  }
  if (clip) BeginTextClip(R);
  const bool opaque = FBkMode == bkOpaque && FBrush.Style == bsSolid;
  const TColor back = opaque ? Resolve(FBrush.Color, clWindow) : 0;
  int32_t y = top;
  for (const TLine& l : FLines) {
    int32_t x = R.Left;
    if (Format & DT_CENTER)
      x = R.Left + (maxWidth - l.Width) / 2;
    else if (Format & DT_RIGHT)
      x = R.Right - l.Width;
    if (opaque) FillSolid(TRect(x, y, x + l.Width, y + lh), back);
    if (l.Len > 0) PaintRun(x, y, FOut.data() + l.Start, l.Len);
    y += lh;
  }
  if (clip) EndTextClip();
  return result;
}

// ------------------------------------------------------- edges and controls

namespace {

struct TEdgeColors {
  TColor TopLeft;
  TColor BottomRight;
};

}  // namespace

bool TCanvas::DrawEdge(TRect& R, uint32_t Edge, uint32_t Flags) {
  TRect r = R;
  // Paints one frame of one pixel and shrinks r by the sides it painted, so that the inner ring
  // lands inside the outer one. Right and bottom come last and therefore own the shared corners.
  // Two rings on all four sides turn 0, 0, 20, 10 into 2, 2, 18, 8.
  auto ring = [&](TEdgeColors c) {
    TColor tl = ColorToRGB(c.TopLeft), br = ColorToRGB(c.BottomRight);
    if (r.IsEmpty()) return;
    if (Flags & BF_LEFT) FillSolid(TRect(r.Left, r.Top, r.Left + 1, r.Bottom), tl);
    if (Flags & BF_TOP) FillSolid(TRect(r.Left, r.Top, r.Right, r.Top + 1), tl);
    if (Flags & BF_RIGHT) FillSolid(TRect(r.Right - 1, r.Top, r.Right, r.Bottom), br);
    if (Flags & BF_BOTTOM) FillSolid(TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), br);
    if (Flags & BF_LEFT) ++r.Left;
    if (Flags & BF_TOP) ++r.Top;
    if (Flags & BF_RIGHT) --r.Right;
    if (Flags & BF_BOTTOM) --r.Bottom;
  };
  const bool soft = (Flags & BF_SOFT) != 0;
  // Splits the edge into its two rings. In the coloured case below, a ring asked to be both raised
  // and sunken matches neither test and is not painted.
  uint32_t outer = Edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
  uint32_t inner = Edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
  if (Flags & BF_MONO) {
    if (outer) ring({clWindowFrame, clWindowFrame});
    if (inner) ring({clWindow, clWindow});
  } else if (Flags & BF_FLAT) {
    if (outer) ring({clBtnShadow, clBtnShadow});
    if (inner) ring({clBtnFace, clBtnFace});
  } else {
    if (outer == BDR_RAISEDOUTER) ring({soft ? clBtnHighlight : cl3DLight, cl3DDkShadow});
    if (outer == BDR_SUNKENOUTER) ring({soft ? cl3DDkShadow : clBtnShadow, clBtnHighlight});
    if (inner == BDR_RAISEDINNER) ring({soft ? cl3DLight : clBtnHighlight, clBtnShadow});
    if (inner == BDR_SUNKENINNER) ring({soft ? clBtnShadow : cl3DDkShadow, cl3DLight});
  }
  if ((Flags & BF_MIDDLE) && !r.IsEmpty()) FillSolid(r, ColorToRGB((Flags & BF_MONO) ? clWindow : clBtnFace));
  // Hands the interior back to the caller; DrawFrameControl relies on this to fill only what lies
  // inside the edge.
  if (Flags & BF_ADJUST) R = r;
  return true;
}

bool TCanvas::DrawFrameControl(const TRect& R, uint32_t Kind, uint32_t State) {
  if (Kind != DFC_BUTTON || R.IsEmpty()) return false;
  TRect r = R;
  if (State & DFCS_BUTTONPUSH) {
    // Flat is tested first, so a flat button shows only the pushed state, by its fill; a checked
    // one looks like any other.
    if (State & DFCS_FLAT) {
      DrawEdge(r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT | BF_ADJUST);
      FillSolid(r, ColorToRGB((State & DFCS_PUSHED) ? clBtnShadow : clBtnFace));
    } else if (State & (DFCS_PUSHED | DFCS_CHECKED)) {
      DrawEdge(r, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_SOFT);
      FillSolid(r, ColorToRGB(clBtnFace));
    } else {
      DrawEdge(r, EDGE_RAISED, BF_RECT | BF_ADJUST | BF_SOFT);
      // A hot button lights up a little so the pointer over it shows.
      FillSolid(r, (State & DFCS_HOT) ? GetHighlightColor(clBtnFace, 12) : ColorToRGB(clBtnFace));
    }
    return true;
  }
  // Check box and radio button: a square (or round) box at the left.
  int32_t side = std::min(R.Width(), R.Height());
  // The box is centred vertically: in a rectangle 13 wide and 21 high it is 13 x 13 and starts 4
  // below the top.
  TRect box = Bounds(R.Left, R.Top + (R.Height() - side) / 2, side, side);
  const TColor face = ColorToRGB((State & (DFCS_INACTIVE | DFCS_PUSHED)) ? clBtnFace : clWindow);
  const TColor mark = ColorToRGB((State & DFCS_INACTIVE) ? clGrayText : clWindowText);
  if (State & DFCS_BUTTONRADIO) {
    // Ellipse paints with the current pen and brush, so the caller's are set aside here and put
    // back before returning.
    TPen pen = FPen;
    TBrush brush = FBrush;
    FPen = TPen{clBtnShadow, 1, psSolid, pmCopy};
    FBrush = TBrush{face, bsSolid};
    Ellipse(box);
    if ((State & DFCS_CHECKED) && side > 6) {
      TRect dot = box;
      // Shrinks the circle on each side by a quarter plus one: a side of 13 loses 4 at each edge
      // and leaves a dot of 5.
      InflateRect(dot, -side / 4 - 1, -side / 4 - 1);
      FPen.Color = mark;
      FBrush.Color = mark;
      Ellipse(dot);
    }
    FPen = pen;
    FBrush = brush;
    return true;
  }
  DrawEdge(box, EDGE_SUNKEN, BF_RECT | BF_ADJUST | ((State & DFCS_FLAT) ? BF_FLAT : 0));
  FillSolid(box, face);
  if ((State & DFCS_CHECKED) && box.Width() >= 5) {
    // A tick from the lower left up to the right, three pixels thick.
    int32_t w = box.Width(), h = box.Height();
    // For an inner box of 9 x 9 at 0, 0 the short stroke takes columns 1 to 3 with its middle on
    // rows 4, 5 and 6. The long one then climbs over columns 4 to 7, from row 6 to row 3.
    int32_t x0 = box.Left + w / 5, ymid = box.Top + h / 2;
    int32_t third = std::max(1, w / 3);
    for (int32_t i = 0; i < third; ++i) FillSolid(TRect(x0 + i, ymid + i - 1, x0 + i + 1, ymid + i + 2), mark);
    int32_t xs = x0 + third, ys = ymid + third - 1;
    for (int32_t i = 0; xs + i < box.Right - w / 6 && ys - i - 1 >= box.Top; ++i)
      FillSolid(TRect(xs + i, ys - i - 1, xs + i + 1, ys - i + 2), mark);
  }
  return true;
}

// Mode decides how Meshes is read, so the two must match. The indexes of the whole mesh are
// checked before anything is painted, so a bad one returns False without leaving half a picture.
bool TCanvas::GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const void* Meshes, uint32_t MeshCount,
                           uint32_t Mode) {
  if (Vertices == nullptr || Meshes == nullptr || Mode > GRADIENT_FILL_TRIANGLE) return false;
  if (Mode == GRADIENT_FILL_TRIANGLE) {
    const auto* t = static_cast<const TGradientTriangle*>(Meshes);
    for (uint32_t i = 0; i < MeshCount; ++i)
      if (t[i].Vertex1 >= VertexCount || t[i].Vertex2 >= VertexCount || t[i].Vertex3 >= VertexCount) return false;
    for (uint32_t i = 0; i < MeshCount; ++i)
      GradientTriangle(Vertices[t[i].Vertex1], Vertices[t[i].Vertex2], Vertices[t[i].Vertex3]);
    return true;
  }
  const auto* m = static_cast<const TGradientRect*>(Meshes);
  for (uint32_t i = 0; i < MeshCount; ++i)
    if (m[i].UpperLeft >= VertexCount || m[i].LowerRight >= VertexCount) return false;
  const bool vertical = Mode == GRADIENT_FILL_RECT_V;
  for (uint32_t i = 0; i < MeshCount; ++i) {
    const TTriVertex& a = Vertices[m[i].UpperLeft];
    const TTriVertex& b = Vertices[m[i].LowerRight];
    // The two vertices may be any opposite corners, whatever their names say; a rectangle without
    // area is skipped.
    TRect r(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    if (r.IsEmpty()) continue;
    // The colour runs from the vertex on the left (top) to the other one.
    bool swap = vertical ? a.y > b.y : a.x > b.x;
    TColor c0 = TriVertexColor(swap ? b : a), c1 = TriVertexColor(swap ? a : b);
    GradientRect(r, c0, c1, vertical);
  }
  return true;
}

// ----------------------------------------------------- origin and clipping

TPoint TCanvas::SetWindowOrg(TPoint Value) {
  TPoint old = FWindowOrg;
  if (old == Value) return old;
  FWindowOrg = Value;
  ApplyWindowOrg();
  return old;
}

// The region is taken in device coordinates and not shifted by the window origin, unlike the
// rectangles of the two methods below. A null region removes the clip.
void TCanvas::SelectClipRgn(const TRegion* ARegion) {
  if (ARegion == nullptr)
    FClip.reset();
  else if (FClip)
    *FClip = ARegion->Native();
  else
    FClip = std::make_unique<TNativeRegion>(ARegion->Native());
  ApplyClip();
}

void TCanvas::IntersectClipRect(const TRect& R) {
  // From drawing to device coordinates: with the origin at 10, 20 a left edge of 15 becomes 5.
  QRect dev = pvxQRect(R).translated(-FWindowOrg.X, -FWindowOrg.Y);
  if (!FClip) FClip = std::make_unique<TNativeRegion>(pvxQRect(DeviceRect()));
  *FClip &= dev;
  ApplyClip();
}

void TCanvas::ExcludeClipRect(const TRect& R) {
  QRect dev = pvxQRect(R).translated(-FWindowOrg.X, -FWindowOrg.Y);
  // With no clip yet, the whole device is the starting region; there would be nothing to cut the
  // rectangle from otherwise.
  if (!FClip) FClip = std::make_unique<TNativeRegion>(pvxQRect(DeviceRect()));
  *FClip -= QRegion(dev);
  ApplyClip();
}

bool TCanvas::HasClip() const { return FClip != nullptr; }

TRect TCanvas::ClipRect() const {
  TRect r = FClip ? FromQRect(FClip->boundingRect()) : DeviceRect();
  // Shifted back into drawing coordinates, the reverse of what IntersectClipRect does. ClipRegion
  // stays in device coordinates, as SelectClipRgn expects.
  OffsetRect(r, FWindowOrg.X, FWindowOrg.Y);
  return r;
}

TRegion TCanvas::ClipRegion() const {
  TRegion r;
  if (FClip)
    r.Native() = *FClip;
  else
    r.AddRect(DeviceRect());
  return r;
}

// Returns the number of states now saved, which is the value that makes RestoreDC come back to
// this one.
int32_t TCanvas::SaveDC() {
  TSaved s;
  s.Font = FFont;
  s.Pen = FPen;
  s.Brush = FBrush;
  s.Org = FWindowOrg;
  s.HasClip = FClip != nullptr;
  if (FClip) s.Clip = *FClip;
  s.BkMode = FBkMode;
  FSaved.push_back(std::move(s));
  return static_cast<int32_t>(FSaved.size());
}

bool TCanvas::RestoreDC(int32_t ASaved) {
  int32_t n = static_cast<int32_t>(FSaved.size());
  // A negative number counts from the newest state: with three saved, -1 means the third and -2
  // the second. Zero and numbers out of range fail and change nothing.
  if (ASaved < 0) ASaved = n + 1 + ASaved;
  if (ASaved < 1 || ASaved > n) return false;
  TSaved& s = FSaved[static_cast<size_t>(ASaved - 1)];
  FFont = s.Font;
  FPen = s.Pen;
  FBrush = s.Brush;
  FBkMode = s.BkMode;
  if (s.HasClip) {
    if (FClip)
      *FClip = s.Clip;
    else
      FClip = std::make_unique<TNativeRegion>(s.Clip);
  } else {
    FClip.reset();
  }
  // Copied out before the resize, which destroys the state s refers to along with those saved
  // after it.
  TPoint org = s.Org;
  FSaved.resize(static_cast<size_t>(ASaved - 1));
  if (!(org == FWindowOrg)) {
    FWindowOrg = org;
    ApplyWindowOrg();
  }
  ApplyClip();
  return true;
}

int32_t pvxDrawText(TCanvas* ADC, const char* P, int32_t Len, TRect& ARect, uint32_t AFormat) {
  if (ADC == nullptr || P == nullptr) return 0;
  // A negative length means that P ends with a null character; otherwise Len counts bytes, not
  // characters.
  size_t n = Len < 0 ? std::strlen(P) : static_cast<size_t>(Len);
  return ADC->DrawText(ARect, std::string_view(P, n), AFormat);
}
