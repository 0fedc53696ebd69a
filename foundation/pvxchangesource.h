// The change steps that both kinds of change source share, the
// non-visual components and the grid controls: delivering one alert,
// opening and closing change brackets, and forgetting a listener that is
// being freed.
#pragma once

#include <cstdint>

#include "foundation/pvxcomponents.h"

// Wraps the alert in an action owned by ASource (the action owns the alert
// at once), hands it to every listener, lets AOnChanged see the alert, then
// frees both.
void pvxDeliverChange(TComponent* ASource, TpvxListnersManager* AManager, const TpvxChanged& AOnChanged,
                      TpvxChangeAlert* AChangeAlert);
// Opens a bracket unless the semaphore is raised; True when it was the
// first one (the source then fires OnStartChange).
bool pvxOpenChangeBracket(int32_t& AChangeCount, int32_t AChangeSemaphore);
// Closes a bracket and answers True when it was the outermost; False while
// the semaphore is raised. An unbalanced close leaves the count at 0 and
// answers True, so the changes are still announced.
bool pvxCloseChangeBracket(int32_t& AChangeCount, int32_t AChangeSemaphore);
// The removal notification of a source: a listener being freed leaves
// its list, so it never dangles.
void pvxForgetFreedListner(TpvxListnersManager* AManager, TComponent* AComponent, TOperation AOperation);
