#pragma once

#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/CivilDate.h"

#include <optional>
#include <string>
#include <string_view>

// Serial day numbers and ISO 8601 texts to and from date, time and duration
// cell values. Pure functions; nullopt for non-finite or out-of-range serials
// and for malformed text, never undefined behaviour.
namespace razad {

// A time for serials in [0, 1) that do not round up to a whole day, else a date
// (millisecond precision; the 1900 system's phantom day is honoured).
std::optional<CellValue> dateTimeFromSerial(const DateEpoch& epoch, double serial);
std::optional<CivilDate> dateFromSerial(const DateEpoch& epoch, double serial);
// Date: its serial; time: its fraction of a day; duration: its days; the
// serial a value keeps while it still names the value in the epoch. Else nullopt.
std::optional<double> serialOfCellValue(const DateEpoch& epoch, const CellValue& value);

// Whether a serial names a moment of the file's calendar, which a date or
// time format shows: from its first day (serial 0) through 9999-12-31, the
// last day of both date systems. A serial outside, or not finite, is a
// number that such a format shows as "###".
bool serialInCalendar(const DateEpoch& epoch, double serial);

// Whole milliseconds of the day count.
std::optional<Duration> durationFromSerial(double days);
double serialOfDuration(const Duration& duration);

// Trimmed text as a date-time, a date, a time or "PT…H…M…S" duration: the
// XML Schema forms of ISO 8601. A date is [-]yyyy-mm-dd (years of four to
// eight digits, none 0000), then optionally "T" and a time; a time hh:mm,
// optionally :ss and a fraction of any length, 24:00:00 ending the day,
// alone or after a "T"; either may end in "Z" or an offset within ±14:00,
// the moment then being taken at UTC. Day and month must name a day of the
// calendar. None for any other text.
std::optional<CellValue> parseISOCellValue(std::string_view text);
std::optional<std::string> isoCellValueText(const CellValue& value);

}  // namespace razad
