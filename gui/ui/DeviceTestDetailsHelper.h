// The contents of the detail dialogs: a titled group each for the device, the test and
// the result, two columns of label and wrapping value, sized from the dialog's width.
#pragma once

#include "gui/ui/SessionManager.h"

#include <gtk/gtk.h>

#include <map>
#include <string>

namespace ZorbixGui
{

class RuzorEreziMain;

class DeviceTestDetailsHelper
{
public:
    explicit DeviceTestDetailsHelper(RuzorEreziMain& main) : m_main(main) {}

    void computeStatusTextWidth(GtkWidget* dialog, int margin);
    void computeResultsTextWidth(GtkWidget* dialog, int margin);
    int getTotalTextWidth() const { return m_totalTextWidth; }
    int getLabelTextWidth() const { return m_labelTextWidth; }
    int getValueTextWidth() const { return m_valueTextWidth; }

    void groupDeviceDetails(GtkWidget* parent, const std::map<std::string, std::string>& details);
    void groupTestDetails(GtkWidget* parent, const std::map<std::string, std::string>& details);
    // The result group: the result text of the entry's top row.
    void groupResultDetails(GtkWidget* parent, const std::string& resultText);

private:
    void group(GtkWidget* parent, const std::string& titleKey,
               const std::vector<std::pair<std::string, std::string>>& rows);

    RuzorEreziMain& m_main;
    int m_totalTextWidth = 0;
    int m_labelTextWidth = 0;
    int m_valueTextWidth = 0;
};

} // namespace ZorbixGui
