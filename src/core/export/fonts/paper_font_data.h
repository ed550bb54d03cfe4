#pragma once
// The paper documents' faces, carried inside the program as one resource bundle.

namespace corvane {

// Registers the bundle under :/assets/fonts/noto/. Idempotent and thread-safe; true once the
// folder can be read.
bool registerPaperFontBundle();

} // namespace corvane
