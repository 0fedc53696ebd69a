// The message box of scripts: a script's ShowMessage opens the dialog
// service's message box (the first one of a recalculation; see
// pvxSetScriptMessageProc) once the event that ran the script is handled,
// its text cut to cMessageTextMax characters (pvxMessageText).
#pragma once

void pvxInstallScriptMessages();
