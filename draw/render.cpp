/*
 * Draws pages given as SVG text with librsvg onto cairo surfaces and streams the bytes into a
 * draw_sink. draw_render first loads every page, stopping at the first one that cannot be read,
 * then either stacks all pages one under another in a single PNG, scaled to fit its limits, or
 * writes a PDF or PostScript document with one page per picture, each shrunk to the page limit. A
 * quiet_log lives for the whole call and gathers library log messages into the result's notes,
 * beside the notes that report any scaling down.
 */
#include "draw/render.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Points per picture pixel: librsvg reads the picture at 96 pixels an inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// Caps each side of the PNG in draw_render.
constexpr int kMostSide = 32767;  // cairo's largest image

// cairo's write callback: closure is the draw_sink handed over with it, and each chunk of output
// is passed straight on.
cairo_status_t to_sink(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<draw_sink*>(closure)->write(std::string_view(reinterpret_cast<const char*>(data), length));
  return CAIRO_STATUS_SUCCESS;
}

// librsvg's and GLib's warnings go into the result, not onto the terminal.
struct quiet_log {
  explicit quiet_log(std::vector<std::string>& notes) : notes_(notes) {
    for (const char* domain : {"librsvg", "GLib", "GLib-GObject", "Gio", "Pango", "Rsvg"}) {
      // One handler per domain, covering every log level as well as fatal and recursive messages;
      // the returned ids are kept so the destructor can remove exactly these handlers.
      ids_.push_back({domain, g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK |
                                                                                      G_LOG_FLAG_FATAL |
                                                                                      G_LOG_FLAG_RECURSION),
                                                 &quiet_log::keep, this)});
    }
  }
  // In draw_render the quiet_log is declared after the result, so it is destroyed first and notes_
  // still refers to a live vector while handlers remain.
  ~quiet_log() {
    for (const auto& [domain, id] : ids_) g_log_remove_handler(domain, id);
  }
  static void keep(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    auto* q = static_cast<quiet_log*>(self);
    // At most 20 messages are kept and later ones are dropped; a null domain or message is written
    // as empty text.
    if (q->notes_.size() < 20) q->notes_.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
  }
  std::vector<std::string>& notes_;
  std::vector<std::pair<const char*, guint>> ids_;
};

struct handle_deleter {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using handle_ptr = std::unique_ptr<RsvgHandle, handle_deleter>;

// One page read by librsvg, with its size in pixels.
struct loaded_page {
  handle_ptr handle;
  double width = 0, height = 0;
};

bool load(const std::string& svg, loaded_page& page, std::string* error) {
  // The stream reads svg's buffer in place, since a null destroy function means GLib neither
  // copies nor frees it; the handle is built synchronously before load returns.
  GInputStream* stream = g_memory_input_stream_new_from_data(svg.data(), static_cast<gssize>(svg.size()), nullptr);
  GError* e = nullptr;
  // The picture is this program's own: no need for the limits meant for
  // documents from elsewhere, which a big picture exceeds.
  RsvgHandle* h = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &e);
  // By now the handle has been built or has failed, so the stream's reference is dropped on both
  // paths.
  g_object_unref(stream);
  if (!h) {
    *error = std::string("librsvg cannot read the picture: ") + (e ? e->message : "unknown error");
    if (e) g_error_free(e);
    return false;
  }
  page.handle.reset(h);
  // 96 dots an inch matches kPointsPerPixel, so a pixel of the picture is three quarters of a
  // point.
  rsvg_handle_set_dpi(h, 96.0);
  gdouble w = 0, hgt = 0;
  // !(w > 0) also rejects NaN. On this failure the handle stays in page and is released together
  // with the loaded vector.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt) || !(w > 0) || !(hgt > 0)) {
    *error = "librsvg finds no size in the picture";
    return false;
  }
  page.width = w;
  page.height = hgt;
  return true;
}

bool render_page(cairo_t* cr, const loaded_page& page, double scale, double top, std::string* error) {
  cairo_save(cr);
  // top is in output units and is applied before the scale, so pages stack by their scaled
  // heights.
  cairo_translate(cr, 0, top);
  cairo_scale(cr, scale, scale);
  RsvgRectangle viewport{0, 0, page.width, page.height};
  GError* e = nullptr;
  const bool ok = rsvg_handle_render_document(page.handle.get(), cr, &viewport, &e);
  // Restoring the saved state clears this page's translation and scale before the next page.
  cairo_restore(cr);
  if (!ok) {
    *error = std::string("librsvg cannot draw the picture: ") + (e ? e->message : "unknown error");
    if (e) g_error_free(e);
    return false;
  }
  // An error on the cairo context can remain after librsvg reports success, so it is checked
  // separately.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cairo: ") + cairo_status_to_string(cairo_status(cr));
    return false;
  }
  return true;
}

// For example, 0.456 becomes "46%".
std::string percent(double scale) { return std::to_string(static_cast<int>(std::lround(scale * 100))) + "%"; }

}  // namespace

draw_render_result draw_render(draw_render_format format, const std::vector<std::string>& pages,
                               const std::vector<std::string>& names, draw_sink& sink) {
  draw_render_result r;
  quiet_log log(r.notes);
  std::vector<loaded_page> loaded(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The first page that cannot be read ends the call with its error and no output.
    if (!load(pages[i], loaded[i], &r.error)) return r;
  }
  // This happens only when no pages were given at all.
  if (loaded.empty()) {
    r.error = "nothing to draw";
    return r;
  }
  // A page without a name gets one from its position, so index 2 is called page 3.
  auto name = [&](std::size_t i) { return i < names.size() ? names[i] : "page " + std::to_string(i + 1); };

  if (format == draw_render_format::png) {
    // One image, the pages one under another, on white.
    double width = 0, height = 0;
    for (const loaded_page& p : loaded) {
      width = std::max(width, p.width);
      height += p.height;
    }
    double scale = kDrawPngScale;
    // The scale is the smallest of the preferred PNG scale, the square root of the pixel budget
    // over the area, and each side's limit; a square-root term of 0.5 quarters the area, which
    // brings it within the budget.
    scale = std::min({scale, std::sqrt(kDrawMostPixels / (width * height)), kMostSide / width, kMostSide / height});
    if (scale < 1.0) {
      r.notes.push_back((loaded.size() == 1 ? name(0) : std::string("the pictures")) + " drawn at " + percent(scale) +
                        " of their size, to fit in a PNG");
    }
    // Rounding up keeps the last row and column of pixels, and no side goes below one pixel.
    const int w = std::max(1, static_cast<int>(std::ceil(width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // A failed cairo surface comes back as an error object rather than null, so its status is
    // checked and it is destroyed all the same.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      r.error = std::string("cannot make an image of ") + std::to_string(w) + "x" + std::to_string(h) +
                " pixels: " + cairo_status_to_string(cairo_surface_status(surface));
      cairo_surface_destroy(surface);
      return r;
    }
    cairo_t* cr = cairo_create(surface);
    // The image starts fully transparent, so white is painted under the pages first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    double top = 0;
    bool ok = true;
    for (const loaded_page& p : loaded) {
      if (!(ok = render_page(cr, p, scale, top, &r.error))) break;
      top += p.height * scale;
    }
    cairo_destroy(cr);
    if (ok) {
      // The PNG is written only when every page drew without error.
      const cairo_status_t s = cairo_surface_write_to_png_stream(surface, to_sink, &sink);
      if (s != CAIRO_STATUS_SUCCESS) {
        r.error = std::string("cannot write the PNG: ") + cairo_status_to_string(s);
        ok = false;
      }
    }
    cairo_surface_destroy(surface);
    r.ok = ok;
    return r;
  }

  // PDF or PostScript: a page each, of the picture's size, scaled down to
  // what a page may be.
  auto page_size = [&](const loaded_page& p, double& scale) {
    // Each page starts at points per pixel; a 1600-pixel side gives 1200 points, and when the
    // larger side exceeds the page limit the scale shrinks in proportion.
    scale = kPointsPerPixel;
    const double largest = std::max(p.width, p.height) * scale;
    if (largest > kDrawMostPagePoints) scale *= kDrawMostPagePoints / largest;
    return std::make_pair(std::max(1.0, p.width * scale), std::max(1.0, p.height * scale));
  };
  double first_scale = 0;
  // The surface is created with the first page's size; every page, the first one included, sets
  // its own size again inside the loop.
  const auto [w0, h0] = page_size(loaded[0], first_scale);
  cairo_surface_t* surface = format == draw_render_format::pdf
                                 ? cairo_pdf_surface_create_for_stream(to_sink, &sink, w0, h0)
                                 : cairo_ps_surface_create_for_stream(to_sink, &sink, w0, h0);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    r.error = std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return r;
  }
  if (format == draw_render_format::pdf) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "zem draw");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, name(0).c_str());
  } else {
    // Plain PostScript rather than EPS, since the document may have several pages.
    cairo_ps_surface_set_eps(surface, false);
    cairo_ps_surface_dsc_comment(surface, "%%Creator: zem draw");
  }
  bool ok = true;
  for (std::size_t i = 0; i < loaded.size() && ok; ++i) {
    double scale = 0;
    const auto [w, h] = page_size(loaded[i], scale);
    // The 0.999 margin keeps floating rounding from reporting a page as shrunk when it was not.
    if (scale < kPointsPerPixel * 0.999)
      r.notes.push_back(name(i) + " drawn at " + percent(scale / kPointsPerPixel) + " of its size, to fit on a page");
    if (format == draw_render_format::pdf) {
      cairo_pdf_surface_set_size(surface, w, h);
    } else {
      // The page-setup section is opened before the size is set, as cairo needs for each new
      // PostScript page.
      cairo_ps_surface_dsc_begin_page_setup(surface);
      cairo_ps_surface_set_size(surface, w, h);
    }
    cairo_t* cr = cairo_create(surface);
    ok = render_page(cr, loaded[i], scale, 0, &r.error);
    // The page is emitted even after a failed render; the loop's condition then stops at this
    // page.
    cairo_show_page(cr);
    cairo_destroy(cr);
  }
  // Finishing flushes the remaining output through to_sink, and errors raised while writing show
  // up in the status checked next.
  cairo_surface_finish(surface);
  // An earlier error is kept as it is rather than replaced by the surface's status.
  if (ok && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    r.error = std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(surface));
    ok = false;
  }
  cairo_surface_destroy(surface);
  r.ok = ok;
  return r;
}
