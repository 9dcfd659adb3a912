#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class HumanGate;
class WorkspaceStore;

// The work of the slide tools once the person has approved (where they ask):
// read, replace and save a slides tab's deck text, and validate or export it
// with the deck tool. `tabId` is the argument text exactly as the model sent
// it; results carry it unchanged. The deck text is passed through, never
// parsed. Main thread only; `reply` may come later, from the event loop.
namespace slidetools {

// The deck text, at most 48,000 characters of it (and of UTF-16 code units,
// as AnswerCap counts them; "truncated", "cap" and "length", the whole text's
// UTF-16 code units as a page's text counts them, say what was left out). A
// deck whose file has not loaded
// answers that it is still loading (or its load error), never an empty text.
// The agent has then seen the deck as it is now (its start only, when cut).
QJsonObject readSlides(WorkspaceStore& store, const QString& tabId);
// Replaces the whole deck text as an outside edit; answers its length in
// grapheme clusters. Refused: a deck whose file has not loaded or failed to,
// a text over 4 MB (the tab would not open it again), a deck that changed
// since the agent last saw it (the person's edits would be lost), one whose
// last read was cut (the slides left out would be lost), and one the agent
// never read (a deck it made itself it knows whole).
QJsonObject editSlides(WorkspaceStore& store, const QString& tabId, const QString& text);
// Why an editSlides call on the tab would be refused whatever the person
// says (the agent has not seen the deck as it is now, or saw only part of
// it), so that it is refused before the person is asked; nullopt when it
// may go ahead, and for an id that names no slides tab.
std::optional<QString> editRefusal(WorkspaceStore& store, const QString& tabId);
// Saves a deck that has a file; an untitled deck (or one converted from
// Markdown) opens the save panel instead. A write that fails answers
// "saved": false with the reason.
QJsonObject saveSlides(WorkspaceStore& store, const QString& tabId);

// Run the deck tool on a copy of the deck text and answer its result object.
// The run is ended when `gate` is interrupted (Stop, a new message, another
// thread). An export to an existing file replaces it only when
// `replaceConfirmed` (the person was told so when asked).
void validateSlides(WorkspaceStore& store, const QString& tabId, QPointer<HumanGate> gate,
                    std::function<void(QJsonObject)> reply);
void exportSlides(WorkspaceStore& store, const QString& tabId, const QString& format,
                  const std::optional<QString>& outputPath, bool replaceConfirmed, QPointer<HumanGate> gate,
                  std::function<void(QJsonObject)> reply);

// The approval's summary of an editSlides call: how many slides of which deck
// the text replaces, and by how many ("Replace the 3 slides of “talk.qdf.json”
// with 1 slide"); "Edit slides tab <tabId>" for an id that names no slides tab.
QString editSummary(WorkspaceStore* store, const QString& tabId, const QString& text);

// Whether an export to `outputPath` would replace a file that exists now (for
// png, any slide's picture: the deck may have more slides by the time the
// export runs).
bool exportReplacesFile(const QString& format, const std::optional<QString>& outputPath);
// The approval's summary of an export, naming the deck by its tab's title:
// "Replace the existing file “<path>” with “<deck>” as <format>" when the
// export replaces files (the first named, and how many more), otherwise
// "Export “<deck>” as <format>", then " to <absolute path>" when a path is
// given. The replacement comes first so that a banner that cuts a long line
// still shows it. For an id that names no slides tab (or without a store):
// "Export slides tab <tabId> as <format>", the path, and " — replaces the
// existing file".
QString exportSummary(WorkspaceStore* store, const QString& tabId, const QString& format,
                      const std::optional<QString>& outputPath);

}  // namespace slidetools
}  // namespace orvel
