// The branded screens: the splash content of the discovery window and the start-up error
// screen, white texts on blue over the logo picture.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace ZorbixGui
{

class Catalogue;
class RuzorEreziMain;

class SplashScreenDisplay
{
public:
    SplashScreenDisplay(RuzorEreziMain& main, GdkDisplay* display);
    // The texts, the versioned name and the chosen language given directly.
    SplashScreenDisplay(const Catalogue& catalogue, std::string versionedAppName,
                        std::string locale, GdkDisplay* display);
    virtual ~SplashScreenDisplay();
    SplashScreenDisplay(const SplashScreenDisplay&) = delete;
    SplashScreenDisplay& operator=(const SplashScreenDisplay&) = delete;

    // Fills a window that the discovery window made and sized; returns it.
    GtkWidget* createSplashScreen(GtkWidget* window);
    GtkWidget* getProgressBar() const { return m_progressBar; }
    GdkDisplay* getDisplay() const { return m_display; }
    void disposeFont();

    // Shows the start-up error screen and returns when it is closed.
    void openSplashErrorScreen(const std::string& message);

private:
    void createFonts();
    GtkWidget* label(GtkWidget* fixed, const std::string& text, PangoFontDescription* font, int x,
                     int y, int width, int height, bool wrap);
    void buttonAndAboutLine(GtkWidget* window, GtkWidget* fixed, int width, int height, int margin,
                            const std::string& buttonKey);

    std::string text(const std::string& key) const;

    const Catalogue& m_catalogue;
    std::string m_versionedAppName;
    std::string m_locale;
    GdkDisplay* m_display;
    GtkWidget* m_splashShell = nullptr;
    GtkWidget* m_progressBar = nullptr;
    PangoFontDescription* m_regularfont = nullptr;
    PangoFontDescription* m_boldfont = nullptr;
    PangoFontDescription* m_versionfont = nullptr;
    PangoFontDescription* m_smallfont = nullptr;
};

} // namespace ZorbixGui
