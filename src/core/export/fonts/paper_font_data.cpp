#include "core/export/fonts/paper_font_data.h"

#include <QResource>

// The bundle's bytes, placed by the assembler in read-only data exactly as rcc wrote them.
// The symbols stay inside the program (.hidden), so no relocation through a table is needed.
__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        ".hidden corvane_paper_font_bundle\n"
        ".globl corvane_paper_font_bundle\n"
        "corvane_paper_font_bundle:\n"
        ".incbin \"" CORVANE_PAPER_FONT_BUNDLE "\"\n"
        ".popsection\n");

extern "C" const unsigned char corvane_paper_font_bundle[];

namespace corvane {

bool registerPaperFontBundle()
{
    // QResource keeps the pointer: the bytes live as long as the program.
    static const bool registered = QResource::registerResource(corvane_paper_font_bundle);
    return registered;
}

} // namespace corvane
