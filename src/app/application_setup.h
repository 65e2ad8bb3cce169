#pragma once

namespace larkspan {

// Gives the running QApplication the program's name, "Larkspan" (the caption of the
// general error display), and its window icon. Called by the process entry once the
// QApplication exists.
//
// No display name is set: Qt would append it to every window title that does not
// already end with it ("WARNING — Larkspan"), and each caption is to read exactly as
// the program writes it.
void SetUpApplication();

} // namespace larkspan
