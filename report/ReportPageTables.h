#pragma once
// Where every table and plot of a report sits on the page, keyed by the number of metric plot
// rows (1 or 2): vertical bands [bottom, top] in paper fractions, page height and legend top.
#include <array>
#include <stdexcept>
#include <string_view>

struct DomainBand {
    double bottom = 0.0;
    double top = 0.0;
};

enum class PageSection { header, table, zelm, psnr };

struct ReportPageLayout {
    DomainBand header;  // table titles
    DomainBand table;   // parameter tables
    DomainBand zelm;    // ZELM plots and pie
    DomainBand psnr;    // PSNR plots and pie
    double height = 0.0;     // pixels
    double legendTop = 0.0;  // paper fraction

    constexpr DomainBand band(PageSection section) const {
        switch (section) {
            case PageSection::header: return header;
            case PageSection::table: return table;
            case PageSection::zelm: return zelm;
            case PageSection::psnr: return psnr;
        }
        return {};
    }
};

// With one row the single metric takes the lower 60 % of the page; with two, ZELM sits above
// PSNR with a gap of 0.1.
inline constexpr std::array<ReportPageLayout, 2> kReportPageLayouts{{
    {{0.95, 1.0}, {0.7, 0.95}, {0.0, 0.6}, {0.0, 0.6}, 1000.0, 0.6},
    {{0.975, 1.0}, {0.85, 0.975}, {0.45, 0.8}, {0.0, 0.35}, 1400.0, 0.8},
}};

inline const ReportPageLayout& reportPageLayout(int metricPlotCount) {
    if (metricPlotCount < 1 || metricPlotCount > 2) throw std::out_of_range("metric plot rows must be 1 or 2");
    return kReportPageLayouts[static_cast<size_t>(metricPlotCount - 1)];
}
