#pragma once

#include "report/commissioning_report.h"

#include <QString>

namespace ztl {

// The report as one self-contained HTML page (no pictures, styles inside), in Russian.
QString reportHtml(const CommissioningReport &report);

enum class ReportFormat { Html, Pdf };
// The format a file name asks for: ".pdf" (any case) is PDF, anything else HTML.
ReportFormat reportFormatOf(const QString &path);

// Writes the report to path, whole or not at all: an A4 PDF (the fonts embedded) or the HTML
// page in UTF-8. Returns why it was not written, in Russian; empty when it was.
QString writeReport(const QString &path, const CommissioningReport &report, ReportFormat format);

} // namespace ztl
