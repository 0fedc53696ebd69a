/*
 * Holds the steps of a change source without keeping state: the bracket count, the semaphore and
 * the listener list belong to the caller and are passed in.
 */
#include "foundation/pvxchangesource.h"

#include <memory>

#include "foundation/pvxalerts.h"

void pvxDeliverChange(TComponent* ASource, TpvxListnersManager* AManager, const TpvxChanged& AOnChanged,
                      TpvxChangeAlert* AChangeAlert) {
  std::unique_ptr<TpvxAction> action(TpvxAction::CreatePvAction(ASource, AChangeAlert));
  AManager->SendAction(action.get());
  if (AOnChanged) AOnChanged(ASource, AChangeAlert);
}

// A raised semaphore skips the count here and in pvxCloseChangeBracket, so it must stand the same
// at an open and at its close, or the count no longer matches the brackets.
bool pvxOpenChangeBracket(int32_t& AChangeCount, int32_t AChangeSemaphore) {
  if (AChangeSemaphore > 0) return false;
  return ++AChangeCount == 1;
}

bool pvxCloseChangeBracket(int32_t& AChangeCount, int32_t AChangeSemaphore) {
  if (AChangeSemaphore > 0) return false;
  if (AChangeCount > 0) --AChangeCount;
  return AChangeCount == 0;
}

void pvxForgetFreedListner(TpvxListnersManager* AManager, TComponent* AComponent, TOperation AOperation) {
  if (AOperation == opRemove && AManager != nullptr && AComponent != nullptr && AManager->Contains(AComponent))
    AManager->RemoveListner(AComponent);
}
