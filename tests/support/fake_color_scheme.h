#pragma once
// A desktop colour-scheme preference that a test sets by hand.

#include "platform/color_scheme.h"

namespace corvane::testing {

class FakeColorScheme final : public ColorSchemeSource {
public:
    using ColorSchemeSource::ColorSchemeSource;
    ColorScheme current() const override { return m_scheme; }
    // The desktop now asks for `scheme` (announced only when it differs, as a desktop does).
    void set(ColorScheme scheme)
    {
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        Q_EMIT changed(scheme);
    }

private:
    ColorScheme m_scheme = ColorScheme::unknown;
};

} // namespace corvane::testing
