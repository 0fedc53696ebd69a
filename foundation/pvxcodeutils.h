// Event handlers in script text. Per script language, template texts in the
// text tables say how a procedure heading, a body and the main block are
// written; per event type, the parameter list in each language. With them
// these routines list, locate, add, replace and remove handlers in a script
// held as plain lines, and write the empty program of a language. They
// never parse the script: a heading is recognised only when it is written
// as the templates write it, at the start of its line.
//
// They live this low because the cube (its empty common script) and the
// slice (the handlers of its calculated measures) use them, and neither may
// depend on the script engine.
#pragma once

#include <cstdint>
#include <string>

class TStrings;

// The event types of script-computed values, by their type names.
inline constexpr const char* pvxGetValueEvent = "TpvxGetValue";    // (var Result)
inline constexpr const char* pvxGetValue2Event = "TpvxGetValue2";  // (var Result; Final)

// Registers the language and event-type template texts in the text tables.
// The routines below register them on first use when they are missing, so
// a program needs no explicit call; a text added under the same name later
// replaces a template.
void pvxAddCodeRes();

// The attribute Param ("proc", "begin", "end", "lastend") of the template
// of Language; empty when there is no such template or attribute.
std::string GetLangParam(const std::string& Language, const std::string& Param);
// The parameter list of EventType in Language, or empty.
std::string GetEventParams(const std::string& EventType, const std::string& Language);

// Fills List with the names of the handlers of EventType in Code.
void pvxGetEventHandlersList(TStrings* Code, const std::string& Language, const std::string& EventType, TStrings* List);
// The line index of the heading of the handler EventName of EventType; -1.
int32_t pvxLocateEventHandler(TStrings* Code, const std::string& Language, const std::string& EventName,
                              const std::string& EventType);
// The line index where the main block begins; -1 when there is none. For a
// language without a main block, the last line.
int32_t pvxLocateMainProc(TStrings* Code, const std::string& Language);
// Inserts an empty handler before the main block and answers the index of
// its end line. Raises Exception with the text "dsCantFindProc" when the
// main block cannot be found; Code is then unchanged.
int32_t pvxAddEvent(TStrings* Code, const std::string& Language, const std::string& EventType,
                    const std::string& EventName);
// The same with EventCode (split at line breaks) as the handler's body.
int32_t pvxAddEventWCode(TStrings* Code, const std::string& Language, const std::string& EventType,
                         const std::string& EventName, const std::string& EventCode);
// Removes the handler (heading to end line, and one empty line after it).
// False, and nothing changed, when the handler or its end line is not found.
bool pvxDeleteEvent(TStrings* Code, const std::string& Language, const std::string& EventType,
                    const std::string& EventName);
// Replaces the handler's body by EventCode and answers the index of its end
// line; -1, and nothing changed, when the handler or its end line is not
// found.
int32_t pvxReplaceEvent(TStrings* Code, const std::string& Language, const std::string& EventType,
                        const std::string& EventName, const std::string& EventCode);
// The body of the handler, lines joined by line breaks; empty when absent.
std::string pvxGetEventCode(TStrings* Code, const std::string& Language, const std::string& EventType,
                            const std::string& EventName);
// Replaces Code by the empty program of Language: its begin line, an empty
// line and its last end line; nothing for a language without a main block.
void pvxEmptyCode(TStrings* Code, const std::string& Language);
