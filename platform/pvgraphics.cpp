/*
 * Does the integer arithmetic for rectangles, scaling and colours. Tones are made by taking a
 * colour to hue, luminance and saturation, moving the luminance and converting back; system
 * colours are resolved to plain values on the way in. That resolving can go through a callback
 * installed here, which asks the Qt palette first and falls back to a fixed table.
 */
#include "platform/pvgraphics.h"
#include "platform/native/pvnative.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>
#include <cstdlib>

// The result is built apart from Dest, so Dest may be one of the inputs. Rectangles that merely
// touch do not meet: (0, 0, 10, 10) and (10, 0, 20, 10) give Left 10 and Right 10, which is empty.
bool IntersectRect(TRect& Dest, const TRect& R1, const TRect& R2) {
  TRect r(std::max(R1.Left, R2.Left), std::max(R1.Top, R2.Top), std::min(R1.Right, R2.Right),
          std::min(R1.Bottom, R2.Bottom));
  if (r.IsEmpty()) {
    Dest = TRect();
    return false;
  }
  Dest = r;
  return true;
}

bool UnionRect(TRect& Dest, const TRect& R1, const TRect& R2) {
  if (R1.IsEmpty()) {
    Dest = R2;
  } else if (R2.IsEmpty()) {
    Dest = R1;
  } else {
    Dest = TRect(std::min(R1.Left, R2.Left), std::min(R1.Top, R2.Top), std::max(R1.Right, R2.Right),
                 std::max(R1.Bottom, R2.Bottom));
  }
  // True here when both inputs were empty; the coordinates copied from R2 are then cleared.
  if (Dest.IsEmpty()) {
    Dest = TRect();
    return false;
  }
  return true;
}

// The product is taken in 64 bits, where two 32-bit factors cannot overflow. Half the divisor is
// added to the magnitude and the sign put back last, so 5 * 1 / 2 gives (5 + 1) / 2 = 3 and -5
// gives -3. As -1 can also be a real result, it does not prove a zero Denominator.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  int64_t p = static_cast<int64_t>(Number) * Numerator;
  int64_t d = Denominator;
  bool neg = (p < 0) != (d < 0);
  p = std::llabs(p);
  d = std::llabs(d);
  int64_t q = (p + d / 2) / d;
  return static_cast<int32_t>(neg ? -q : q);
}

TColor ColorToRGB(TColor Color) { return pvxColorToRGB(Color); }

// ------------------------------------------------------------------ tones

namespace {

constexpr int kHLSMax = 255;
constexpr int kRGBMax = 255;

// One channel's value at a hue on a circle of 255: it climbs from n1 to n2 up to 42, stays at n2
// up to 127, falls until 170 and then rests at n1. With n1 0, n2 255 and hue 21 it gives (5355 +
// 21) / 42 = 128. Callers shift the hue by at most 85, so one wrap is enough.
int HueToRGB(int n1, int n2, int hue) {
  if (hue < 0) hue += kHLSMax;
  if (hue > kHLSMax) hue -= kHLSMax;
  if (hue < kHLSMax / 6) return n1 + ((n2 - n1) * hue + kHLSMax / 12) / (kHLSMax / 6);
  if (hue < kHLSMax / 2) return n2;
  if (hue < (kHLSMax * 2) / 3) return n1 + ((n2 - n1) * ((kHLSMax * 2) / 3 - hue) + kHLSMax / 12) / (kHLSMax / 6);
  return n1;
}

}  // namespace

void ColorRGBToHLS(TColor RGB, uint8_t& H, uint8_t& L, uint8_t& S) {
  TColor c = ColorToRGB(RGB);
  int r = Red(c), g = Green(c), b = Blue(c);
  int cmax = std::max({r, g, b});
  int cmin = std::min({r, g, b});
  int l = ((cmax + cmin) * kHLSMax + kRGBMax) / (2 * kRGBMax);
  int h = 0, s = 0;
  // Greys keep hue and saturation 0; this also avoids dividing by a zero diff below.
  if (cmax != cmin) {
    int diff = cmax - cmin;
    if (l <= kHLSMax / 2)
      s = (diff * kHLSMax + (cmax + cmin) / 2) / (cmax + cmin);
    else
      s = (diff * kHLSMax + (2 * kRGBMax - cmax - cmin) / 2) / (2 * kRGBMax - cmax - cmin);
    int rd = ((cmax - r) * (kHLSMax / 6) + diff / 2) / diff;
    int gd = ((cmax - g) * (kHLSMax / 6) + diff / 2) / diff;
    int bd = ((cmax - b) * (kHLSMax / 6) + diff / 2) / diff;
    // The largest channel picks the third of the circle: red starts at 0, green at 85, blue at
    // 170. With red largest and more blue than green the hue goes negative and wraps: (255, 0,
    // 128) gives 21 - 42 = -21, so 234.
    if (r == cmax)
      h = bd - gd;
    else if (g == cmax)
      h = kHLSMax / 3 + rd - bd;
    else
      h = (2 * kHLSMax) / 3 + gd - rd;
    if (h < 0) h += kHLSMax;
    if (h > kHLSMax) h -= kHLSMax;
  }
  H = static_cast<uint8_t>(std::clamp(h, 0, 255));
  L = static_cast<uint8_t>(std::clamp(l, 0, 255));
  S = static_cast<uint8_t>(std::clamp(s, 0, 255));
}

// Whole-number rounding means a round trip may be off by one: pure red becomes H 0, L 128, S 255,
// and comes back as (255, 1, 1).
TColor ColorHLSToRGB(uint8_t H, uint8_t L, uint8_t S) {
  int r, g, b;
  if (S == 0) {
    r = g = b = (L * kRGBMax) / kHLSMax;
  } else {
    // m2 is the highest channel level and m1 the lowest, lying evenly around L. The channels then
    // read the same curve a third of the circle apart.
    int m2 = L <= kHLSMax / 2 ? (L * (kHLSMax + S) + kHLSMax / 2) / kHLSMax : L + S - (L * S + kHLSMax / 2) / kHLSMax;
    int m1 = 2 * L - m2;
    r = (HueToRGB(m1, m2, H + kHLSMax / 3) * kRGBMax + kHLSMax / 2) / kHLSMax;
    g = (HueToRGB(m1, m2, H) * kRGBMax + kHLSMax / 2) / kHLSMax;
    b = (HueToRGB(m1, m2, H - kHLSMax / 3) * kRGBMax + kHLSMax / 2) / kHLSMax;
  }
  return RGBToColor(static_cast<uint8_t>(std::clamp(r, 0, 255)), static_cast<uint8_t>(std::clamp(g, 0, 255)),
                    static_cast<uint8_t>(std::clamp(b, 0, 255)));
}

namespace {

TColor AdjustLuminance(TColor Color, int32_t Luminance) {
  uint8_t h, l, s;
  ColorRGBToHLS(Color, h, l, s);
  // The sum is clamped as an int before it is narrowed, since 240 + 19 = 259 would otherwise wrap
  // to 3 instead of stopping at 255.
  int nl = std::clamp(static_cast<int>(l) + Luminance, 0, 255);
  return ColorHLSToRGB(h, static_cast<uint8_t>(nl), s);
}

}  // namespace

TColor GetHighlightColor(TColor Color, int32_t Luminance) { return AdjustLuminance(Color, Luminance); }
// Does not negate Luminance: a darker tone needs a negative value from the caller.
TColor GetShadowColor(TColor Color, int32_t Luminance) { return AdjustLuminance(Color, Luminance); }

// ----------------------------------------------------------- system colours

namespace {

// Values for the indexes that the palette has no role for, $RRGGBB.
constexpr uint32_t kFixedSysColors[32] = {
    0xC8C8C8, 0x3A6EA5, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0, 0xF0F0F0,
};

TColor FromQColor(const QColor& C) { return RGBToColor(C.red(), C.green(), C.blue()); }

// The palette role for a system colour index, or -1 when there is none.
bool PaletteColor(int Index, TColor& Out) {
  // Read on every call, so a changed application palette takes effect at the next lookup.
  const QPalette pal = QGuiApplication::palette();
  auto role = [&](QPalette::ColorRole r, QPalette::ColorGroup g = QPalette::Active) {
    Out = FromQColor(pal.color(g, r));
    return true;
  };
  switch (Index) {
    case 0: return role(QPalette::Midlight);    // scroll bar
    case 4: return role(QPalette::Window);      // menu
    case 5: return role(QPalette::Base);        // window
    case 6: return role(QPalette::Shadow);      // window frame
    case 7: return role(QPalette::WindowText);  // menu text
    case 8: return role(QPalette::Text);        // window text
    case 12: return role(QPalette::Dark);       // workspace
    case 13: return role(QPalette::Highlight);
    case 14: return role(QPalette::HighlightedText);
    case 15: return role(QPalette::Button);  // button face
    case 16: return role(QPalette::Dark);    // button shadow
    case 17: return role(QPalette::Text, QPalette::Disabled);
    case 18: return role(QPalette::ButtonText);
    case 20: return role(QPalette::Light);     // button highlight
    case 21: return role(QPalette::Shadow);    // dark 3D shadow
    case 22: return role(QPalette::Midlight);  // 3D light
    case 23: return role(QPalette::ToolTipText);
    case 24: return role(QPalette::ToolTipBase);
    case 26: return role(QPalette::Link);       // hot light
    case 29: return role(QPalette::Highlight);  // menu highlight
    case 30: return role(QPalette::Window);     // menu bar
    case 31: return role(QPalette::Window);     // form
    // Out is left unset here, so the caller must use the fixed table when this returns false.
    default: return false;
  }
}

}  // namespace

// The table holds red in the high byte while TColor holds it in the low one, so the outer bytes
// swap: 0x112233 becomes 0x332211. An index outside 0..31 gives black.
TColor pvxFixedSysColor(int Index) {
  uint32_t rgb = Index >= 0 && Index < 32 ? kFixedSysColors[Index] : 0;
  return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

void pvxInstallPaletteColors() {
  pvxSetSysColorResolver([](TColor C) -> TColor {
    int idx = static_cast<int>(static_cast<uint32_t>(C) & 0xFF);
    TColor out;
    // Without an application object the palette is not asked, and the fixed table answers instead.
    // clBtnFace, for example, has index 15 and takes the Button role while the application exists.
    if (QGuiApplication::instance() != nullptr && PaletteColor(idx, out)) return out;
    return pvxFixedSysColor(idx);
  });
}

void pvxUninstallPaletteColors() { pvxSetSysColorResolver(nullptr); }
