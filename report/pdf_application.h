// SPDX-License-Identifier: MIT
#pragma once

namespace anaf::report {

// Makes sure a QGuiApplication exists for the PDF writer: the window has one; the console
// gets one made only when a proof is written, so its other commands never start Qt. On
// Linux it is on the offscreen platform, so that no display is needed. Call on the main
// thread.
void ensure_pdf_application();

}  // namespace anaf::report
