/*
 * Builds two fixed-layout GTK screens out of catalogue texts and repository pictures.
 * createSplashScreen fills a window that the caller made and returns at once, while
 * openSplashErrorScreen makes its own window and runs a main loop until that window is destroyed.
 * Both start with createFonts, because label and buttonAndAboutLine use the shared font members,
 * and both finish their layout with buttonAndAboutLine, whose button asks the window to close. The
 * font descriptions belong to the object and are released by disposeFont, at the end of the error
 * screen or in the destructor.
 */
#include "gui/ui/SplashScreenDisplay.h"

#include "gui/ui/DisplayThread.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StartupRules.h"

#include <algorithm>
#include <cctype>

namespace ZorbixGui
{

namespace
{

// Height of one text row in pixels; the splash layout below is counted in these rows.
const int LINE_HEIGHT = 20;

// GdkColor channels have 16 bits. Multiplying an 8-bit value by 257 repeats its byte and so covers
// the full range: 255 becomes 65535, and 77 becomes 19789 (0x4d4d).
GdkColor blue()
{
    GdkColor colour;
    // The gtk_widget_modify calls work from red, green and blue, so no colour has to be allocated
    // for pixel.
    colour.pixel = 0;
    colour.red = 77 * 257;
    colour.green = 113 * 257;
    colour.blue = 190 * 257;
    return colour;
}

GdkColor white()
{
    GdkColor colour;
    colour.pixel = 0;
    colour.red = colour.green = colour.blue = 0xffff;
    return colour;
}

// Takes just the family from the desktop's font setting, so a setting such as "Sans 10" gives
// "Sans" and the screens choose their own sizes. Without a setting or a family the result is
// "Sans".
std::string systemFontFamily()
{
    gchar* name = nullptr;
    // g_object_get hands over a newly allocated string, which is freed as soon as it has been
    // parsed.
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    PangoFontDescription* description = pango_font_description_from_string(name ? name : "Sans");
    g_free(name);
    const char* family = pango_font_description_get_family(description);
    // The family pointer belongs to the description, so the text must be copied before the
    // description is freed.
    const std::string text = family != nullptr ? family : "Sans";
    pango_font_description_free(description);
    return text;
}

// The caller owns the result and frees it with pango_font_description_free. Pango counts sizes in
// 1/1024 point, so 9 points are stored as 9216.
PangoFontDescription* font(const std::string& family, int points, bool bold)
{
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, family.c_str());
    pango_font_description_set_size(description, points * PANGO_SCALE);
    pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return description;
}

// A close request as the window manager makes it.
void requestWindowClose(GtkWidget* window)
{
    // An unrealized window has no GdkWindow to put into the event, so there is nothing to close
    // yet.
    if (!gtk_widget_get_realized(window))
        return;
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own;
    // without it the widget would lose its GdkWindow too early.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    // Runs the delete-event handlers of the window; when none of them stops the event, GTK
    // destroys the window.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

GdkRectangle workArea(GtkWidget* window)
{
    // The rectangle of monitor 0 in screen coordinates. The window serves to find the screen and
    // need not be realized.
    GdkRectangle area;
    gdk_screen_get_monitor_geometry(gtk_widget_get_screen(window), 0, &area);
    return area;
}

} // namespace

SplashScreenDisplay::SplashScreenDisplay(RuzorEreziMain& main, GdkDisplay* display)
    : SplashScreenDisplay(main.getResourceBundle(), main.getVersionedAppName(),
                          RuzorEreziMain::getLocale(), display)
{
}

// The catalogue is kept by reference and must outlive this object. No font or widget is made here;
// that waits until a screen is built.
SplashScreenDisplay::SplashScreenDisplay(const Catalogue& catalogue, std::string versionedAppName,
                                         std::string locale, GdkDisplay* display)
    : m_catalogue(catalogue), m_versionedAppName(std::move(versionedAppName)),
      m_locale(std::move(locale)), m_display(display)
{
}

std::string SplashScreenDisplay::text(const std::string& key) const
{
    return m_catalogue.text(key);
}

SplashScreenDisplay::~SplashScreenDisplay()
{
    disposeFont();
}

// Makes the fonts that are missing, so it can be called before each screen, also after
// disposeFont, without leaking those that exist.
void SplashScreenDisplay::createFonts()
{
    const std::string family = systemFontFamily();
    if (m_regularfont == nullptr)
        m_regularfont = font(family, 9, false);
    if (m_boldfont == nullptr)
        m_boldfont = font(family, 9, true);
    if (m_versionfont == nullptr)
        m_versionfont = font(family, 12, true);
    if (m_smallfont == nullptr)
        m_smallfont = font(family, 7, false);
}

void SplashScreenDisplay::disposeFont()
{
    // Goes over the addresses of the members so that each can be set back to null; this makes a
    // second call harmless and lets createFonts start again.
    for (PangoFontDescription** description :
         {&m_regularfont, &m_boldfont, &m_versionfont, &m_smallfont})
    {
        if (*description != nullptr)
            pango_font_description_free(*description);
        *description = nullptr;
    }
}

// Places a white, top-left aligned text at a fixed position. The container owns the returned
// widget.
GtkWidget* SplashScreenDisplay::label(GtkWidget* fixed, const std::string& text,
                                      PangoFontDescription* description, int x, int y, int width,
                                      int height, bool wrap)
{
    GtkWidget* widget = gtk_label_new(text.c_str());
    GdkColor fg = white();
    gtk_widget_modify_fg(widget, GTK_STATE_NORMAL, &fg);
    gtk_widget_modify_fg(widget, GTK_STATE_INSENSITIVE, &fg);
    gtk_widget_modify_font(widget, description);
    gtk_misc_set_alignment(GTK_MISC(widget), 0.0f, 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(widget), wrap);
    // A size request of -1 would mean the natural size, so results below 1 are raised to 1: in a
    // window 300 wide, the version text's width of 300 - 355 = -55 becomes 1.
    gtk_widget_set_size_request(widget, std::max(width, 1), std::max(height, 1));
    gtk_fixed_put(GTK_FIXED(fixed), widget, x, y);
    return widget;
}

// Needs the fonts, and fixed must already be inside the window for the button to take the focus.
// Both callers see to that.
void SplashScreenDisplay::buttonAndAboutLine(GtkWidget* window, GtkWidget* fixed, int width,
                                             int height, int margin, const std::string& buttonKey)
{
    GtkWidget* button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    GdkColor background = blue();
    GdkColor fg = white();
    // The same colour in all three states keeps the theme from repainting the button under the
    // pointer or while it is pressed.
    for (GtkStateType state : {GTK_STATE_NORMAL, GTK_STATE_PRELIGHT, GTK_STATE_ACTIVE})
        gtk_widget_modify_bg(button, state, &background);
    GtkWidget* face = gtk_label_new(text(buttonKey).c_str());
    for (GtkStateType state : {GTK_STATE_NORMAL, GTK_STATE_PRELIGHT, GTK_STATE_ACTIVE})
        gtk_widget_modify_fg(face, state, &fg);
    gtk_widget_modify_font(face, m_regularfont);
    gtk_container_add(GTK_CONTAINER(button), face);
    gtk_widget_set_size_request(button, 85, 25);
    // The button is 85 wide, so its right edge keeps the margin: at 558 x 409 with margin 40 it
    // stands at x 433, y 369.
    gtk_fixed_put(GTK_FIXED(fixed), button, width - margin - 85, height - 40);
    // The close is handed to the display thread and goes through the window's own close
    // handling, only while the window is still there.
    auto* target = new WindowHandle(watchWindow(window));
    // The button owns the handle and deletes it with its own data, so the pointer given to the
    // click handler is valid as long as the button can be clicked.
    g_object_set_data_full(G_OBJECT(button), "zorbix-close-target", target,
                           [](gpointer data) { delete static_cast<WindowHandle*>(data); });
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         postToWindow(*static_cast<WindowHandle*>(data), &requestWindowClose);
                     }),
                     target);
    // With the focus on the button, the keyboard can close the screen as well.
    gtk_widget_grab_focus(button);

    label(fixed, text("application.about.message"), m_smallfont, 12, height - 17, 210, 20, false);
}

// The window must have its default size set, since all positions are derived from it. The caller
// still has to show the window.
GtkWidget* SplashScreenDisplay::createSplashScreen(GtkWidget* window)
{
    createFonts();
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
    GtkWidget* fixed = gtk_fixed_new();
    // A GtkFixed has no window of its own by default, and the blue background would then not be
    // painted.
    gtk_fixed_set_has_window(GTK_FIXED(fixed), TRUE);
    GdkColor background = blue();
    gtk_widget_modify_bg(fixed, GTK_STATE_NORMAL, &background);
    gtk_container_add(GTK_CONTAINER(window), fixed);
    if (GdkPixbuf* logo = ImageRepository::getImage("vorn_logo"))
        gtk_fixed_put(GTK_FIXED(fixed), gtk_image_new_from_pixbuf(logo), 0, 0);

    const int h = LINE_HEIGHT;
    label(fixed, "Version " + text("application.version.number"), m_versionfont, 355, 150,
          width - 355, h, false);
    // The first text row starts one and a quarter rows below the version line: 150 + 5 * 20 / 4 =
    // 175.
    const int y0 = 150 + 5 * h / 4;
    std::string language = m_locale;
    // The comparison below is in lower case, so "DE" counts as "de". The unsigned char parameter
    // keeps bytes above 127 within the range tolower accepts.
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // For these languages the title may wrap over two rows, which moves the following rows down by
    // one.
    const bool longText = language == "de" || language == "es" || language == "fr";
    label(fixed, text("startup.warn.title"), m_regularfont, 40, y0, width - 80,
          longText ? 2 * h : h, longText);
    const int first = longText ? y0 + 2 * h : y0 + h;
    label(fixed, "\u2022  " + text("startup.qln.warn"), m_boldfont, 40, first, width - 80, h,
          false);
    const int second = first + h;
    label(fixed, "\u2022  " + text("startup.tape.warn"), m_boldfont, 40, second, width - 80, h,
          false);

    // The corrective action, with the Cancel button's text in bold where it first occurs.
    const int action = second + h;
    GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
    const std::string actionText = text("startup.qln.tape.correctiveaction");
    gtk_text_buffer_set_text(buffer, actionText.c_str(), -1);
    const std::string cancel = text("button.cancel");
    // Searching for an empty text would succeed at position 0, so an empty button text is treated
    // as not found.
    const std::size_t at = cancel.empty() ? std::string::npos : actionText.find(cancel);
    if (at != std::string::npos)
    {
        GtkTextTag* bold =
            gtk_text_buffer_create_tag(buffer, nullptr, "weight", PANGO_WEIGHT_BOLD, nullptr);
        GtkTextIter start;
        GtkTextIter end;
        // find counts bytes but the text buffer counts characters, so both ends are converted. In
        // "Drücken Cancel" the word starts at byte 9 but at character 8.
        gtk_text_buffer_get_iter_at_offset(
            buffer, &start, static_cast<gint>(g_utf8_strlen(actionText.c_str(), at)));
        gtk_text_buffer_get_iter_at_offset(
            buffer, &end, static_cast<gint>(g_utf8_strlen(actionText.c_str(), at + cancel.size())));
        gtk_text_buffer_apply_tag(buffer, bold, &start, &end);
    }
    GtkWidget* box = gtk_text_view_new_with_buffer(buffer);
    // The text view holds its own reference to the buffer, so the one from creation is given up.
    g_object_unref(buffer);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(box), GTK_WRAP_WORD);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(box), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(box), FALSE);
    // The text view serves as a plain text; it must not take the keyboard focus from the button.
    gtk_widget_set_can_focus(box, FALSE);
    GdkColor fg = white();
    gtk_widget_modify_base(box, GTK_STATE_NORMAL, &background);
    gtk_widget_modify_text(box, GTK_STATE_NORMAL, &fg);
    gtk_widget_modify_font(box, m_regularfont);
    gtk_widget_set_size_request(box, width - 80, 3 * h);
    gtk_fixed_put(GTK_FIXED(fixed), box, 40, action);

    // The long layout gives back here the row that its title took, so the bar stays in place: 175
    // + 80 + 80 = 335 for long texts is avoided by using three rows, and both layouts reach y 315.
    const int discovery = longText ? action + 3 * h : action + 4 * h;
    label(fixed, text("enum.discovery"), m_regularfont, 40, discovery, width - 80, h, false);
    // The window's widget tree owns the bar; the member is a plain pointer for getProgressBar,
    // which gives null until this point.
    m_progressBar = gtk_progress_bar_new();
    gtk_widget_modify_bg(m_progressBar, GTK_STATE_NORMAL, &background);
    gtk_widget_set_size_request(m_progressBar, width - 80, h);
    gtk_fixed_put(GTK_FIXED(fixed), m_progressBar, 40, discovery + h);

    buttonAndAboutLine(window, fixed, width, height, 40, "button.cancel");
    return window;
}

// GTK must be initialized. The call blocks in its own main loop, and the object can open the
// screen again afterwards because the fonts are remade on demand.
void SplashScreenDisplay::openSplashErrorScreen(const std::string& message)
{
    createFonts();
    m_splashShell = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(m_splashShell), FALSE);
    try
    {
        GtkStyle* style = gtk_widget_get_style(m_splashShell);
        // Must come before the getImage calls below. After a failure those results are still
        // tested for null, and the texts and the button do the work alone.
        ImageRepository::loadImages(style->base[GTK_STATE_NORMAL]);
    }
    catch (const std::exception&)
    {
        // The screen works without pictures.
    }
    gtk_window_set_title(GTK_WINDOW(m_splashShell), m_versionedAppName.c_str());
    if (GdkPixbuf* icon = ImageRepository::getImage("appicon"))
        gtk_window_set_icon(GTK_WINDOW(m_splashShell), icon);

    GdkPixbuf* logo = ImageRepository::getImage("vorn_logo");
    const GdkRectangle area = workArea(m_splashShell);
    // Without a logo its size is passed as 0 x 0 and the rule falls back to a fixed size.
    const Rect bounds = errorScreenBounds({area.x, area.y, area.width, area.height},
                                          logo != nullptr, logo ? gdk_pixbuf_get_width(logo) : 0,
                                          logo ? gdk_pixbuf_get_height(logo) : 0);
    const int width = bounds.width;
    const int height = bounds.height;
    gtk_window_set_default_size(GTK_WINDOW(m_splashShell), width, height);
    // A window that cannot be resized follows its size request and not its default size, so both
    // are set.
    gtk_widget_set_size_request(m_splashShell, width, height);
    gtk_window_set_resizable(GTK_WINDOW(m_splashShell), FALSE);
    gtk_window_move(GTK_WINDOW(m_splashShell), bounds.x, bounds.y);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_fixed_set_has_window(GTK_FIXED(fixed), TRUE);
    GdkColor background = blue();
    gtk_widget_modify_bg(fixed, GTK_STATE_NORMAL, &background);
    gtk_container_add(GTK_CONTAINER(m_splashShell), fixed);
    if (logo != nullptr)
        gtk_fixed_put(GTK_FIXED(fixed), gtk_image_new_from_pixbuf(logo), 0, 0);

    const int h = LINE_HEIGHT;
    label(fixed, "Version " + text("application.version.number"), m_versionfont, 355, 150,
          width - 355, h, false);
    if (GdkPixbuf* error = ImageRepository::getImage("error"))
    {
        GtkWidget* icon = gtk_image_new_from_pixbuf(error);
        gtk_widget_set_size_request(icon, 16, 16);
        // Icon and message start at half the height; the message begins at x 65 to leave the
        // 16-pixel icon at x 40 free.
        gtk_fixed_put(GTK_FIXED(fixed), icon, 40, height / 2);
    }
    label(fixed, message, m_boldfont, 65, height / 2, width - 120, 4 * h, true);
    buttonAndAboutLine(m_splashShell, fixed, width, height, 40, "button.ok");

    // However the window goes away, its destruction ends the gtk_main below.
    g_signal_connect(m_splashShell, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    gtk_widget_show_all(m_splashShell);
    gtk_main();
    // The widget is gone by now, so the pointer is cleared before anyone can use it.
    m_splashShell = nullptr;
    disposeFont();
}

} // namespace ZorbixGui
