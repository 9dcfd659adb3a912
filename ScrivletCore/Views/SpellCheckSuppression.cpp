/*
 * Turns the tokens around a location into checking switches on the view. update() asks
 * isSuppressed() and writes the masked preferences through view.spelling(); updatePreferences()
 * runs the other way, reading them back after a toggle. The two meet in cachedSpellingDisabled,
 * which spares repeated writes until a toggle clears it.
 */
#include "ScrivletCore/Views/SpellCheckSuppression.h"

#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/SpellingMarks.h"

namespace scrivlet {

// Only stores the choice: the view is not written here and the cached state stays, so the values
// arrive with the next write update() makes.
void SpellCheckSuppression::setPreferences(const SpellCheckingPolicy& policy) {
    userPrefersContinuousSpellChecking = policy.continuousSpellChecking;
    userPrefersGrammarChecking = policy.grammarChecking;
    userPrefersAutomaticSpellingCorrection = policy.automaticSpellingCorrection;
}

bool SpellCheckSuppression::isSuppressed(qsizetype location, const QList<MarkdownToken>& codeTokens,
                                         const QList<MarkdownToken>& latexTokens, const QList<MarkdownToken>& tokens) {
    const auto within = [location](const QList<MarkdownToken>& list, bool endIncluded) {
        return std::any_of(list.begin(), list.end(), [&](const MarkdownToken& token) {
            // For a token from 4 to 7, location 7 counts when the end is included and not
            // otherwise; 3 never does.
            return token.range.location <= location &&
                   (endIncluded ? location <= token.range.end() : location < token.range.end());
        });
    };
    if (within(codeTokens, true) || within(latexTokens, true))
        return true;
    return std::any_of(tokens.begin(), tokens.end(), [&](const MarkdownToken& token) {
        return (token.kind == MarkdownTokenKind::link || token.kind == MarkdownTokenKind::imageLink) &&
               token.range.location <= location && location < token.range.end();
    });
}

void SpellCheckSuppression::update(NativeTextView& view, const QList<MarkdownToken>& codeTokens,
                                   const QList<MarkdownToken>& latexTokens, const QList<MarkdownToken>& tokens,
                                   qsizetype location) {
    const bool disabled = isSuppressed(location, codeTokens, latexTokens, tokens);
    // An empty cache equals neither true nor false, so the first call after a reset goes on to
    // write.
    if (cachedSpellingDisabled == disabled)
        return;
    cachedSpellingDisabled = disabled;
    TextCheckingSettings settings = view.spelling().settings();
    settings.automaticSpellingCorrection = !disabled && userPrefersAutomaticSpellingCorrection;
    settings.continuousSpellChecking = !disabled && userPrefersContinuousSpellChecking;
    settings.grammarChecking = !disabled && userPrefersGrammarChecking;
    // Quote substitution follows the location alone, with no preference behind it; dash
    // substitution stays off either way.
    settings.automaticQuoteSubstitution = !disabled;
    settings.automaticDashSubstitution = false;
    view.spelling().setSettings(settings);
}

void SpellCheckSuppression::updatePreferences(const NativeTextView& view) {
    const TextCheckingSettings& settings = view.spelling().settings();
    userPrefersContinuousSpellChecking = settings.continuousSpellChecking;
    userPrefersGrammarChecking = settings.grammarChecking;
    userPrefersAutomaticSpellingCorrection = settings.automaticSpellingCorrection;
    // Without the reset, a toggle made inside code would stand: update() would find the state
    // unchanged and return early.
    cachedSpellingDisabled.reset();
    if (onSpellCheckingPolicyChanged)
        onSpellCheckingPolicyChanged({userPrefersContinuousSpellChecking, userPrefersGrammarChecking,
                                      userPrefersAutomaticSpellingCorrection});
}

}  // namespace scrivlet
