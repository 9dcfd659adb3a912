#pragma once

// Switches the text view's checking off while the caret stands in code, an inline
// formula, a link or an image, and back to the person's own choice elsewhere; the
// person's choice is what they last set with the view's spelling toggles, and a
// change of it is reported to the host. The view's settings are written only when
// the caret's state changes. Main thread only.

#include "ScrivletCore/Configuration/EditorStyles.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <functional>
#include <optional>

namespace scrivlet {

class NativeTextView;

class SpellCheckSuppression {
public:
    // The state last written to the view; none before the first write and after a
    // change of preferences.
    std::optional<bool> cachedSpellingDisabled;
    bool userPrefersContinuousSpellChecking = true;
    bool userPrefersGrammarChecking = true;
    bool userPrefersAutomaticSpellingCorrection = true;
    std::function<void(const SpellCheckingPolicy&)> onSpellCheckingPolicyChanged;

    void setPreferences(const SpellCheckingPolicy& policy);

    // Whether checking is off at `location`: inside code or an inline formula, ends
    // included; inside a link or image, end excluded. Display formulas do not count.
    static bool isSuppressed(qsizetype location, const QList<MarkdownToken>& codeTokens,
                             const QList<MarkdownToken>& latexTokens, const QList<MarkdownToken>& tokens);

    // Applies the state at `location` to the view when it differs from the last.
    void update(NativeTextView& view, const QList<MarkdownToken>& codeTokens, const QList<MarkdownToken>& latexTokens,
                const QList<MarkdownToken>& tokens, qsizetype location);

    // After a menu toggle: the view's settings become the person's preference and
    // are reported; the next update writes the settings again.
    void updatePreferences(const NativeTextView& view);
};

}  // namespace scrivlet
