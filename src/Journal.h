#pragma once

#include <QString>

#include <ctime>

// The stamp of a log line: the user's short date and long time, or the date
// alone at midnight sharp.
QString horodatage(const std::tm &instant);
