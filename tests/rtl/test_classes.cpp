/*
 * Checks that components free what they own, tell linked components when they go, and can be found
 * by name. The objects under test keep the evidence themselves: destructors log ids into a vector,
 * and a watcher clears and counts a link when its target is removed. A small check of the tick
 * counter stands apart.
 */
#include <gtest/gtest.h>

#include "rtl/classes.h"

namespace {

struct Watcher : TComponent {
  using TComponent::TComponent;
  TComponent* Linked = nullptr;
  int Removed = 0;
  void Link(TComponent* c) {
    Linked = c;
    // Registers this object with c, so that destroying c calls Notification here before Linked can
    // dangle.
    FreeNotification(c);
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == Linked) {
      Linked = nullptr;
      ++Removed;
    }
  }
};

TEST(Component, OwnerFreesOwnedComponentsLastFirst) {
  auto* owner = new TComponent(nullptr);
  std::vector<int> order;
  struct Tracked : TComponent {
    Tracked(TComponent* o, std::vector<int>* log, int id) : TComponent(o), Log(log), Id(id) {}
    ~Tracked() override { Log->push_back(Id); }
    std::vector<int>* Log;
    int Id;
  };
  new Tracked(owner, &order, 1);
  new Tracked(owner, &order, 2);
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(Component, FreeNotificationBreaksLinksBothWays) {
  auto* a = new TComponent(nullptr);
  Watcher w;
  w.Link(a);
  delete a;
  EXPECT_EQ(w.Linked, nullptr);
  EXPECT_EQ(w.Removed, 1);

  // The other direction: the watcher goes first, the source must not call it.
  auto* b = new Watcher(nullptr);
  auto* src = new TComponent(nullptr);
  b->Link(src);
  delete b;
  delete src;  // would touch freed memory if the link had stayed
}

TEST(Component, ClassNameAndFindComponent) {
  TComponent owner;
  auto* w = new Watcher(&owner);
  w->SetName("Grid1");
  EXPECT_EQ(w->ClassName(), "Watcher");
  // Set as "Grid1" and found as "grid1": the lookup ignores case.
  EXPECT_EQ(owner.FindComponent("grid1"), w);
  EXPECT_EQ(owner.FindComponent("other"), nullptr);
}

TEST(TickCount, GrowsInMilliseconds) {
  uint64_t a = GetTickCount64();
  uint64_t b = GetTickCount64();
  // Both calls may fall in the same millisecond, so equal values pass.
  EXPECT_LE(a, b);
}

}  // namespace
