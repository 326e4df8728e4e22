/*
 * Draws a report as a PDF with cairo and pango, collects the bytes in memory and hands them to
 * WriteFileAtomically once the document is complete. The certificate and the summary of many disks
 * share WritePdf for the document and Page for the layout. Page keeps a vertical cursor that Line,
 * Row and Heading advance, while Text and Box leave it alone, so code that uses those two or draws
 * through cairo itself has to call Skip afterwards. Both documents take their result mark from
 * DecideVerdict, so they agree about a disk.
 */
#include "platform/linux/certificate/certificate_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/linux/base/atomic_file.h"
#include "platform/linux/certificate/verdict.h"

namespace zeb {
namespace {

// Lengths are in points (1/72 inch), the unit of a cairo PDF surface.
constexpr double kMargin = 50;
constexpr double kLabelWidth = 125;
// 64 cells at a pitch of 7.5 take 480 points, which fits between the margins of A4 (495.276) and
// Letter (512). A change to the columns, pitch or margin has to keep that.
constexpr int kColumns = 64;
// Page 2: where the surface picture starts and the pitch of its cells (tests find cells here).
constexpr double kGridTop = 110;
constexpr double kCellPitch = 7.5;
constexpr double kCellSize = 6.5;

struct PageSize {
  double width, height;
};

PageSize SizeOf(Paper paper) {
  return paper == Paper::kLetter ? PageSize{612, 792} : PageSize{595.276, 841.89};
}

// Cairo calls this with successive pieces of the document, so it appends. The closure is the
// string in WritePdf, which has to outlive the surface's last write.
cairo_status_t Collect(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void SetColour(cairo_t* cr, unsigned rgb) {
  // 0xB22222 becomes 178/255, 34/255, 34/255, as cairo takes each channel from 0 to 1.
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// One page being filled from the top.
class Page {
 public:
  // Starts no page in the PDF: a new surface already has one open, and cairo_show_page ends it and
  // opens the next. A Page made after that call begins again at the top margin.
  Page(cairo_t* cr, PageSize size) : cr_(cr), size_(size), y_(kMargin) {}

  double Width() const { return size_.width - 2 * kMargin; }
  double Y() const { return y_; }
  // Moves the cursor without a check for the foot of the page; a negative amount moves it up.
  void Skip(double points) { y_ += points; }

  // Text at (x, y) in `width`, wrapped; returns its height.
  double Text(double x, double y, double width, const std::string& text, const char* font,
              unsigned colour = 0x000000) {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    // Font sizes in points of the page, not at a screen's 96 dpi.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    // The resolution was changed on the context behind the layout's back; this makes the layout
    // drop what it derived from the old one.
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    // Pango counts in units of 1/PANGO_SCALE point, hence the factor here and the division of the
    // height below.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    // Breaks between words where it can and inside a word wider than the column, such as a digest
    // or a long path.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Plain text, never markup: the report's strings may hold anything.
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    SetColour(cr_, colour);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  // A page that would run over its foot goes on on a new one (long reasons, many warnings).
  void Fit(double needed) {
    // On A4 the limit is 841.89 - 50 + 12 = 803.89, so Fit(12) opens a new page once the cursor is
    // below 791.89 and Fit(40) once it is below 763.89. `needed` is the caller's estimate, since
    // the text is measured only when it is drawn.
    if (y_ + needed <= size_.height - kMargin + 12) return;
    cairo_show_page(cr_);
    y_ = kMargin;
  }

  void Line(const std::string& text, const char* font, double after = 2) {
    Fit(12);
    y_ += Text(kMargin, y_, Width(), text, font) + after;
  }

  void Heading(const std::string& text) {
    Fit(40);  // a heading with at least two rows under it
    y_ += 4;
    // The Fit(12) inside Line cannot break the page here, as 40 points were just found free and
    // only 4 are used. The rule below therefore stays on the page of its heading.
    Line(text, "Sans Bold 10.5", 1);
    SetColour(cr_, 0x808080);
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, kMargin, y_);
    cairo_line_to(cr_, kMargin + Width(), y_);
    cairo_stroke(cr_);
    y_ += 2;
  }

  void Row(const std::string& label, const std::string& value, const char* font = "Sans 9") {
    Fit(12);
    // Label and value start at the same height and wrap separately; the taller one sets the step
    // to the next row. The 6 points taken off the label's width keep the two apart.
    const double a = Text(kMargin, y_, kLabelWidth - 6, label, "Sans 9", 0x404040);
    const double b = Text(kMargin + kLabelWidth, y_, Width() - kLabelWidth, value, font);
    y_ += std::max(a, b) + 0.5;
  }

  // Leaves the cursor at the top of the box so that the caller can write over it and then Skip its
  // height.
  void Box(unsigned colour, double height) {
    SetColour(cr_, colour);
    cairo_rectangle(cr_, kMargin, y_, Width(), height);
    cairo_fill(cr_);
  }

  cairo_t* Cairo() const { return cr_; }

 private:
  cairo_t* cr_;
  PageSize size_;
  double y_;
};

std::string Duration(double seconds) {
  // Negative time counts as 0 and the rest is rounded to whole seconds: 3661.4 gives "1:01:01
  // (3661.4 s)".
  const long s = std::lround(std::max(0.0, seconds));
  char text[48];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld (%.1f s)", s / 3600, s / 60 % 60, s % 60,
                seconds);
  return text;
}

std::string Bytes(uint64_t bytes) {
  char text[64];
  // Decimal gigabytes: 500107862016 bytes give "500.11 GB".
  const double gb = static_cast<double>(bytes) / 1e9;
  std::snprintf(text, sizeof text, "%.2f GB", gb);
  return text;
}

unsigned MarkColour(Mark mark) {
  switch (mark) {
    case Mark::kErasedVerified:
      return 0x1E7B34;
    case Mark::kErasedWithWarnings:
      return 0xB8860B;
    case Mark::kNotErased:
      return 0xB22222;
  }
  // A value outside the enum gets the colour of a disk that is not erased, never that of a
  // success.
  return 0xB22222;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// The member pointer picks the counter, so one function serves all of them. "not available" means
// there is no SMART data at all, "not reported" that this one counter is missing from it.
std::string SmartValue(const ViewSmart& s, const std::optional<uint64_t> ViewSmart::*field) {
  if (!s.available) return "not available";
  const std::optional<uint64_t>& v = s.*field;
  return v ? std::to_string(*v) : "not reported";
}

std::string SmartChange(const ViewSmart& a, const std::optional<ViewSmart>& b,
                        const std::optional<uint64_t> ViewSmart::*field) {
  // The change stays blank unless both readings exist and both hold the counter; a blank is thus
  // different from "0", which means measured and equal.
  if (!b || !a.available || !b->available) return "";
  const std::optional<uint64_t>& x = a.*field;
  const std::optional<uint64_t>& y = (*b).*field;
  if (!x || !y) return "";
  if (*y == *x) return "0";
  // The smaller is taken from the larger because the values are unsigned: 8 before and 3 after
  // give "-5" instead of a wrapped number.
  return *y > *x ? "+" + std::to_string(*y - *x) : "-" + std::to_string(*x - *y);
}

void DrawFirstPage(Page& page, const ReportView& view, const CertificateOptions& options,
                   const Verdict& verdict) {
  page.Line("Certificate of erasure", "Sans Bold 22", 1);
  page.Line("made by zeb " + view.version + " from the report of the run", "Sans 8.5", 6);

  const double box = 32;
  // The box has to be painted before its text, since later drawing covers earlier drawing.
  page.Box(MarkColour(verdict.mark), box);
  page.Text(kMargin + 10, page.Y() + 6, page.Width() - 20, Upper(MarkText(verdict.mark)),
            "Sans Bold 18", 0xFFFFFF);
  page.Skip(box + 4);
  for (const std::string& reason : verdict.reasons) page.Line("\u2022 " + reason, "Sans 9", 1);

  page.Heading("Disk");
  page.Row("Model", view.model);
  page.Row("Serial number", view.serial);
  page.Row("WWN", view.wwn);
  page.Row("Firmware", view.firmware);
  page.Row("Transport", view.transport);
  // A sector size of 0 gives 0 sectors rather than a division by zero.
  const uint64_t sectors = view.sector_size != 0 ? view.size_bytes / view.sector_size : 0;
  page.Row("Capacity", std::to_string(sectors) + " sectors, " + std::to_string(view.size_bytes) +
                           " bytes (" + Bytes(view.size_bytes) + ")");
  std::string sizes = std::to_string(view.sector_size) + " bytes per sector";
  if (view.logical_sector_size != 0) {
    sizes += " (logical " + std::to_string(view.logical_sector_size) + ", physical " +
             std::to_string(view.physical_sector_size) + ")";
  }
  page.Row("Sector size", sizes);
  page.Row("Named as", view.path);

  page.Heading("Machine");
  page.Row("Host name", view.host);
  page.Row("Vendor", view.machine_vendor);
  page.Row("Product", view.machine_product);
  page.Row("Serial number", view.machine_serial);

  page.Heading("Erasure");
  page.Row("Method", verdict.method);
  page.Row("Verification", verdict.verification);
  page.Row("Tool", view.tool + " " + view.version);

  page.Heading("Result");
  page.Row("Result mark", MarkText(verdict.mark));
  page.Row("Failed requests", std::to_string(view.errors) + " (writes " +
                                  std::to_string(view.failed_writes) + ", reads " +
                                  std::to_string(view.failed_reads) + ")");
  page.Row("Mismatches", std::to_string(view.mismatches));
  // One known count is enough to show the row; those the report lacks appear as "?".
  if (view.failed_sectors || view.mismatching_sectors || view.refused_writes) {
    const auto n = [](const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "?"; };
    page.Row("In sectors", "failed " + n(view.failed_sectors) + ", mismatching " +
                               n(view.mismatching_sectors) + "; refused writes " +
                               n(view.refused_writes));
  }
  page.Row("Slow requests", std::to_string(view.delays));
  std::string first;
  for (uint64_t s : view.failing_sectors) first += (first.empty() ? "" : ", ") + std::to_string(s);
  // failing_ranges may count more than the report lists; the dots tell the reader that the list is
  // cut.
  if (view.failing_ranges > view.failing_sectors.size()) first += ", ...";
  page.Row("First failing sectors", first.empty() ? "none" : first);
  // hidden_found is consulted only if the check was made, so an unchecked disk never reads "none
  // found".
  page.Row("Hidden area", !view.hidden_checked ? "not checked: " + view.hidden_why
                          : view.hidden_found  ? view.hidden_advice
                                               : "none found");
  const auto health = [](const ViewSmart& s) {
    return s.available ? (s.health.empty() ? std::string("no assessment") : s.health)
                       : "not available: " + s.why;
  };
  page.Row("SMART health",
           "before " + health(view.smart_before) + "; after " +
               (view.smart_after ? health(*view.smart_after) : std::string("not read")) +
               " (page 2)");
  page.Row("Run ended", view.ending + ", exit status " + std::to_string(view.exit_status));

  page.Heading("Time");
  page.Row("Start", view.start);
  page.Row("End", view.end);
  page.Row("Duration", Duration(view.duration_seconds));

  page.Heading("Issued");
  page.Row("Operator", options.operator_name);
  page.Row("Organisation", options.organisation);
  page.Row("Customer", options.customer);
  page.Row("Signature", "");
  page.Skip(6);

  page.Heading("Report");
  page.Row("SHA-256", view.digest, "Monospace 8.5");
  page.Line("Check that this certificate belongs to a report: sha256sum REPORT.json", "Sans 7.5");
}

// Names the classes that SurfaceClass assigns, using the same bounds and the same defaults; a
// change to one has to be made in the other or the legend misdescribes the cells. With the
// defaults, index 1 reads "< 20 ms" and index 5 "≥ 500 ms". The special classes are handled first
// because bound() has defaults for indexes 0 to 4 only.
std::string ClassLabel(const ReportView& view, size_t index) {
  static const int kDefault[] = {5, 20, 50, 150, 500};
  const auto bound = [&](size_t i) {
    return i < view.class_bounds_ms.size() ? view.class_bounds_ms[i] : kDefault[i];
  };
  if (index == kSurfaceFailed) return "failed";
  if (index == kSurfaceNotReached) return "not reached";
  if (index == 5) return "\u2265 " + std::to_string(bound(4)) + " ms";
  return "< " + std::to_string(bound(index)) + " ms";
}

void DrawSecondPage(Page& page, const ReportView& view) {
  page.Line("Surface and SMART", "Sans Bold 16", 2);
  std::string about = view.model;
  if (!view.serial.empty()) about += (about.empty() ? "serial " : ", serial ") + view.serial;
  if (!about.empty()) about += ": ";
  if (!view.region_ms.empty()) {
    // Both ends belong to the range, hence the 1. The division rounds up: 1000 sectors in 64 cells
    // give (1000 + 63) / 64 = 16, the most a cell can hold.
    const uint64_t span = view.map_last - view.map_first + 1;
    const uint64_t per = (span + view.region_ms.size() - 1) / view.region_ms.size();
    about += "sectors " + std::to_string(view.map_first) + "-" + std::to_string(view.map_last) +
             " in " + std::to_string(view.region_ms.size()) + " cells of up to " +
             std::to_string(per) + " sectors, each coloured by the slowest request in it";
  }
  page.Line(about, "Sans 8.5");
  // The picture is placed from kGridTop, not from the cursor, so the height of the line above does
  // not move it. The cursor stays where that line left it until the Skip after the legend.
  cairo_t* cr = page.Cairo();
  const size_t regions = view.region_ms.size();
  double bottom = kGridTop;
  if (regions == 0) {
    page.Text(kMargin, kGridTop, page.Width(), "The report has no surface: no transfer was made.",
              "Sans 9");
    bottom += 16;
  } else {
    // Fewer than 64 regions make a single row. The branch rules out 0 regions, which would make
    // the remainder and the division below fail.
    const size_t columns = std::min<size_t>(kColumns, regions);
    for (size_t i = 0; i < regions; ++i) {
      const double x = kMargin + static_cast<double>(i % columns) * kCellPitch;
      const double y = kGridTop + static_cast<double>(i / columns) * kCellPitch;
      const size_t cls = SurfaceClass(view, i);
      SetColour(cr, kSurfaceColours[cls]);
      cairo_rectangle(cr, x, y, kCellSize, kCellSize);
      cairo_fill(cr);
      // Cells without a request get a grey outline on top of their fill.
      if (cls == kSurfaceNotReached) {
        SetColour(cr, 0xC0C0C0);
        cairo_set_line_width(cr, 0.3);
        cairo_rectangle(cr, x, y, kCellSize, kCellSize);
        cairo_stroke(cr);
      }
    }
    // Rows are rounded up: 130 regions in 64 columns take (130 + 63) / 64 = 3 rows, so the grid
    // ends at 110 + 3 * 7.5 = 132.5.
    bottom = kGridTop + static_cast<double>((regions + columns - 1) / columns) * kCellPitch;
  }
  // The legend.
  double x = kMargin;
  const double legend = bottom + 8;
  // Runs through every class up to kSurfaceNotReached, which therefore has to stay the highest
  // index and have a colour in kSurfaceColours.
  for (size_t i = 0; i <= kSurfaceNotReached; ++i) {
    SetColour(cr, kSurfaceColours[i]);
    cairo_rectangle(cr, x, legend + 2, kCellSize, kCellSize);
    cairo_fill(cr);
    SetColour(cr, 0x808080);
    cairo_set_line_width(cr, 0.3);
    cairo_rectangle(cr, x, legend + 2, kCellSize, kCellSize);
    cairo_stroke(cr);
    // The label starts 9 points in and is 52 wide, which ends exactly where the next entry begins,
    // 61 points on.
    page.Text(x + 9, legend, 52, ClassLabel(view, i), "Sans 7.5");
    x += 61;
  }
  // Skipping the difference puts the cursor at legend + 22 wherever the text above had left it.
  page.Skip(legend + 22 - page.Y());

  page.Heading("SMART before and after the run (smartctl)");
  const ViewSmart& a = view.smart_before;
  const std::optional<ViewSmart>& b = view.smart_after;
  const auto row = [&](const std::string& name, const std::string& before, const std::string& after,
                       const std::string& change) {
    // Read once so that the four cells share a top edge; the cursor moves only after the tallest
    // is known. Their widths, 0.34 and three times 0.22, add up to the full width.
    const double y = page.Y();
    const double w = page.Width();
    double h = page.Text(kMargin, y, w * 0.34, name, "Sans 8.5", 0x404040);
    h = std::max(h, page.Text(kMargin + w * 0.34, y, w * 0.22, before, "Sans 8.5"));
    h = std::max(h, page.Text(kMargin + w * 0.56, y, w * 0.22, after, "Sans 8.5"));
    h = std::max(h, page.Text(kMargin + w * 0.78, y, w * 0.22, change, "Sans 8.5"));
    page.Skip(h + 1.5);
  };
  row("", "before", "after", "change");
  const auto health = [](const ViewSmart& s) {
    return !s.available       ? std::string("not available")
           : s.health.empty() ? std::string("no assessment")
                              : s.health;
  };
  row("Health", health(a), b ? health(*b) : "not read", "");
  row("Reallocated sectors", SmartValue(a, &ViewSmart::reallocated),
      b ? SmartValue(*b, &ViewSmart::reallocated) : "not read",
      SmartChange(a, b, &ViewSmart::reallocated));
  row("Pending sectors", SmartValue(a, &ViewSmart::pending),
      b ? SmartValue(*b, &ViewSmart::pending) : "not read", SmartChange(a, b, &ViewSmart::pending));
  row("Uncorrectable sectors", SmartValue(a, &ViewSmart::uncorrectable),
      b ? SmartValue(*b, &ViewSmart::uncorrectable) : "not read",
      SmartChange(a, b, &ViewSmart::uncorrectable));
  row("Power-on hours", SmartValue(a, &ViewSmart::power_on_hours),
      b ? SmartValue(*b, &ViewSmart::power_on_hours) : "not read",
      SmartChange(a, b, &ViewSmart::power_on_hours));
  if (!a.available) page.Line("Before: not available: " + a.why, "Sans 8");
  if (b && !b->available) page.Line("After: not available: " + b->why, "Sans 8");
  // Shown only if the first reading worked; otherwise the note on that reading already gives the
  // reason.
  if (!b && a.available) page.Line("After: not read, no transfer reached the disk", "Sans 8");
}

// Renders pages into PDF bytes, then writes them whole.
template <typename Draw>
std::string WritePdf(Paper paper, const std::string& path, Draw draw) {
  const PageSize size = SizeOf(paper);
  std::string bytes;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(Collect, &bytes, size.width, size.height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "zeb");
  cairo_t* cr = cairo_create(surface);
  draw(cr, size);
  cairo_destroy(cr);
  // Finishing sends the rest of the document through Collect. Before this call `bytes` is
  // incomplete, and a status read earlier would miss an error in these last writes.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // On an error nothing has been written to `path`, as the document exists only in memory until
  // here.
  if (status != CAIRO_STATUS_SUCCESS) {
    return path + ": the PDF could not be made: " + cairo_status_to_string(status);
  }
  return WriteFileAtomically(path, bytes);
}

std::string SizeText(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

}  // namespace

// A failed request outranks any time measured in the region, and a region without a time counts as
// not reached. A class ends just below its bound: with the defaults, 19.9 ms is class 1 and 20 ms
// is class 2. Times from the last bound upwards are class 5.
size_t SurfaceClass(const ReportView& view, size_t region) {
  if (region < view.region_failed.size() && view.region_failed[region]) return kSurfaceFailed;
  if (region >= view.region_ms.size() || !view.region_ms[region]) return kSurfaceNotReached;
  const double ms = *view.region_ms[region];
  static const int kDefault[] = {5, 20, 50, 150, 500};
  for (size_t i = 0; i < 5; ++i) {
    // Each missing bound is replaced on its own, so a short list keeps the values it has.
    const int bound = i < view.class_bounds_ms.size() ? view.class_bounds_ms[i] : kDefault[i];
    if (ms < bound) return i;
  }
  return 5;
}

std::string WriteCertificatePdf(const ReportView& view, const CertificateOptions& options,
                                const std::string& path) {
  // Decided once, ahead of the drawing, and passed on to the first page.
  const Verdict verdict = DecideVerdict(view);
  return WritePdf(options.paper, path, [&](cairo_t* cr, PageSize size) {
    Page first(cr, size);
    DrawFirstPage(first, view, options, verdict);
    cairo_show_page(cr);
    Page second(cr, size);
    DrawSecondPage(second, view);
    cairo_show_page(cr);
  });
}

std::string WriteSummaryPdf(const std::vector<SummaryLine>& lines,
                            const CertificateOptions& options, const std::string& path) {
  return WritePdf(options.paper, path, [&](cairo_t* cr, PageSize size) {
    // Lives outside the page loop: each page goes on with the disk at which the one before
    // stopped.
    size_t next = 0;
    int page_number = 0;
    // The condition is tested after the page, so an empty list still gives one page, with "0
    // disks".
    do {
      Page page(cr, size);
      ++page_number;
      page.Line("Summary of erasures", "Sans Bold 18", 2);
      // Counted anew over all lines, not just those of this page, so every page shows the totals
      // of the whole run. The mark's numeric value is the index, so the order of the Mark enum has
      // to match the texts below.
      size_t counts[3] = {};
      for (const SummaryLine& line : lines)
        ++counts[static_cast<int>(DecideVerdict(line.view).mark)];
      page.Line(std::to_string(lines.size()) + " disks: " + std::to_string(counts[0]) +
                    " erased and verified, " + std::to_string(counts[1]) +
                    " erased with warnings, " + std::to_string(counts[2]) + " not erased",
                "Sans 9");
      page.Line("Operator: " + options.operator_name + "   Organisation: " + options.organisation +
                    "   Customer: " + options.customer,
                "Sans 8.5");
      const std::time_t now = std::time(nullptr);
      char made[64] = {};
      std::tm local{};
      localtime_r(&now, &local);
      std::strftime(made, sizeof made, "%Y-%m-%d %H:%M %z", &local);
      page.Line(std::string("Made ") + made + ", page " + std::to_string(page_number), "Sans 8.5",
                8);
      const double w = page.Width();
      // Left edges as fractions of the width; a column reaches to the next edge less 3 points, the
      // last to the right margin. On A4 the digest gets 0.42 * 495.276 - 3, about 205 points.
      const double columns[] = {0, 0.13, 0.31, 0.39, 0.58};
      const auto row = [&](const std::string cells[5], const char* font, const char* mono) {
        const double y = page.Y();
        double h = 0;
        for (int i = 0; i < 5; ++i) {
          const double width = (i < 4 ? columns[i + 1] : 1.0) * w - columns[i] * w - 3;
          h = std::max(
              h, page.Text(kMargin + columns[i] * w, y, width, cells[i], i == 4 ? mono : font));
        }
        page.Skip(h + 2);
      };
      const std::string head[5] = {"Serial", "Model", "Size", "Result", "Report SHA-256"};
      row(head, "Sans Bold 8", "Sans Bold 8");
      // Rows are drawn with Text, which never breaks a page, so the loop has to stop by itself: on
      // A4 no row starts at or below 771.89, which leaves 20 points above the margin for the last
      // one.
      const double limit = size.height - kMargin - 20;
      for (; next < lines.size() && page.Y() < limit; ++next) {
        const ReportView& v = lines[next].view;
        const std::string cells[5] = {v.serial, v.model, SizeText(v.size_bytes),
                                      MarkText(DecideVerdict(v).mark), v.digest};
        row(cells, "Sans 7.5", "Monospace 5.2");
      }
      cairo_show_page(cr);
    } while (next < lines.size());
  });
}

}  // namespace zeb
