// The message box of scripts: a script's ShowMessage opens the dialog
// service's message box (the first one of a recalculation; see
// pvxSetScriptMessageProc).
#pragma once

void pvxInstallScriptMessages();
