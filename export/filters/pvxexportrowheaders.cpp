#include "export/filters/pvxexportrowheaders.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "export/storage/pvxspill.h"

namespace {

// A lane's records move to the store in pieces of about this size.
constexpr size_t kChunk = 64 * 1024;
// [level, levels, cell, cells, tag 0, tag 1, order, text length] and the
// alignment byte, then the text.
constexpr size_t kFixed = 8 * 4 + 1;

void Put32(std::string& AOut, uint32_t V) {
  const char b[4] = {static_cast<char>(V), static_cast<char>(V >> 8), static_cast<char>(V >> 16),
                     static_cast<char>(V >> 24)};
  AOut.append(b, 4);
}

uint32_t Get32(const char* P) {
  return static_cast<uint8_t>(P[0]) | static_cast<uint32_t>(static_cast<uint8_t>(P[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(P[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(P[3])) << 24;
}

}  // namespace

struct TpvxExportRowHeaders::TLane {
  int32_t LastStart = INT32_MIN;
  std::string Write;                                  // records not yet in the store
  std::vector<std::pair<uint64_t, uint32_t>> Chunks;  // those in it: offset, size
  size_t NextChunk = 0;
  std::string Read;  // the chunk being read
  size_t ReadPos = 0;
  bool HasPending = false;
  THeader Pending;  // read, its first row not reached yet
  std::vector<THeader> Active;
};

TpvxExportRowHeaders::TpvxExportRowHeaders(IpvxExportPivotSource& ASource, int32_t ALevels, bool AKeepText,
                                           const TNoter& ANoter, TpvxExportAxis AAxis)
    : FKeepText(AKeepText), FStore(std::make_unique<TpvxSpillStore>("pvrowheads", size_t(4) << 20)) {
  ASource.TraverseAxis(AAxis, 0, ALevels - 1, 0, [&](const TpvxExportHeader& h) {
    int32_t tag[2] = {0, 0};
    if (ANoter) ANoter(h, tag);
    Add(h, tag);
    return false;
  });
  for (auto& lane : FLanes) FlushLane(*lane);
}

TpvxExportRowHeaders::~TpvxExportRowHeaders() = default;

void TpvxExportRowHeaders::Add(const TpvxExportHeader& AHeader, const int32_t ATag[2]) {
  const TpvxExportCellRect& t = AHeader.TreeRect;
  // The walk reports each level's headers in row order, so a lane per
  // level nearly always holds; a header that would break a lane's order
  // goes to another lane (a new one when none fits).
  const size_t level = t.Level >= 0 && t.Level < 4096 ? static_cast<size_t>(t.Level) : 0;
  if (FLaneOfLevel.size() <= level) FLaneOfLevel.resize(level + 1, -1);
  int32_t lane = FLaneOfLevel[level];
  if (lane < 0 || FLanes[static_cast<size_t>(lane)]->LastStart > t.Cell) {
    lane = -1;
    for (size_t i = 0; i < FLanes.size(); ++i)
      if (FLanes[i]->LastStart <= t.Cell &&
          (lane < 0 || FLanes[i]->LastStart > FLanes[static_cast<size_t>(lane)]->LastStart))
        lane = static_cast<int32_t>(i);
    if (lane < 0) {
      lane = static_cast<int32_t>(FLanes.size());
      FLanes.push_back(std::make_unique<TLane>());
    }
    FLaneOfLevel[level] = lane;
  }
  TLane& l = *FLanes[static_cast<size_t>(lane)];
  l.LastStart = t.Cell;
  const std::string& text = FKeepText ? AHeader.Text : std::string();
  for (int32_t v : {t.Level, t.SizeLevel, t.Cell, t.SizeCell, ATag[0], ATag[1]})
    Put32(l.Write, static_cast<uint32_t>(v));
  Put32(l.Write, FCount++);
  Put32(l.Write, static_cast<uint32_t>(text.size()));
  l.Write.push_back(static_cast<char>(AHeader.Alignment));
  l.Write.append(text);
  if (l.Write.size() >= kChunk) FlushLane(l);
  const int64_t end = int64_t(t.Cell) + std::max(t.SizeCell, 1);
  FEndRow = static_cast<int32_t>(std::clamp<int64_t>(end, FEndRow, INT32_MAX));
}

void TpvxExportRowHeaders::FlushLane(TLane& ALane) {
  if (ALane.Write.empty()) return;
  ALane.Chunks.emplace_back(FStore->Size(), static_cast<uint32_t>(ALane.Write.size()));
  FStore->Append(ALane.Write);
  ALane.Write.clear();
  ALane.Write.shrink_to_fit();
}

bool TpvxExportRowHeaders::ReadNext(TLane& ALane) {
  if (ALane.ReadPos >= ALane.Read.size()) {
    if (ALane.NextChunk >= ALane.Chunks.size()) return false;
    const auto [offset, size] = ALane.Chunks[ALane.NextChunk++];
    ALane.Read.resize(size);
    FStore->ReadAt(offset, ALane.Read.data(), size);
    ALane.ReadPos = 0;
  }
  const char* p = ALane.Read.data() + ALane.ReadPos;
  THeader& h = ALane.Pending;
  h.Rect = TpvxExportCellRect{static_cast<int32_t>(Get32(p)), static_cast<int32_t>(Get32(p + 4)),
                              static_cast<int32_t>(Get32(p + 8)), static_cast<int32_t>(Get32(p + 12))};
  h.Tag[0] = static_cast<int32_t>(Get32(p + 16));
  h.Tag[1] = static_cast<int32_t>(Get32(p + 20));
  h.Order = Get32(p + 24);
  const uint32_t len = Get32(p + 28);
  h.Alignment = static_cast<TAlignment>(p[32]);
  h.Text.assign(p + kFixed, len);
  ALane.ReadPos += kFixed + len;
  return true;
}

const std::vector<const TpvxExportRowHeaders::THeader*>& TpvxExportRowHeaders::At(int32_t ARow) {
  FRow.clear();
  for (auto& lane : FLanes) {
    TLane& l = *lane;
    for (;;) {
      if (!l.HasPending) l.HasPending = ReadNext(l);
      if (!l.HasPending || l.Pending.Rect.Cell > ARow) break;
      l.Active.push_back(std::move(l.Pending));
      l.HasPending = false;
    }
    std::erase_if(l.Active,
                  [ARow](const THeader& h) { return int64_t(h.Rect.Cell) + std::max(h.Rect.SizeCell, 1) <= ARow; });
  }
  for (auto& lane : FLanes)
    for (const THeader& h : lane->Active) FRow.push_back(&h);
  if (FRow.size() > 1)
    std::sort(FRow.begin(), FRow.end(), [](const THeader* a, const THeader* b) { return a->Order < b->Order; });
  return FRow;
}

void IpvxExportPivotSource::TraverseTuples(TpvxExportAxis AAxis, const TTupleProc& AProc) {
  int32_t levels = 0;
  for (int32_t l = 0; l < RealLevelCount(AAxis); ++l)
    if (LevelInfo(AAxis, l).IsVisible) ++levels;
  const int32_t n = std::max(AAxis == eaColumns ? ColCount() : RowCount(), 0);
  std::vector<const std::string*> members(static_cast<size_t>(levels));
  if (levels == 0) {
    for (int32_t p = 0; p < n; ++p) AProc(p, members);
    return;
  }
  // The headers are walked once and handed out position by position; a
  // later header of the walk covering the same level wins, as it is drawn
  // over the earlier one.
  TpvxExportRowHeaders heads(*this, levels, true, {}, AAxis);
  for (int32_t p = 0; p < n; ++p) {
    std::fill(members.begin(), members.end(), nullptr);
    for (const TpvxExportRowHeaders::THeader* h : heads.At(p))
      for (int32_t l = std::max(h->Rect.Level, 0); l < h->Rect.Level + h->Rect.SizeLevel && l < levels; ++l)
        members[static_cast<size_t>(l)] = &h->Text;
    AProc(p, members);
  }
}
