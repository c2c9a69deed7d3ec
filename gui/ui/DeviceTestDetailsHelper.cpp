/*
 * Builds the framed groups of a detail dialog from label and value pairs. One of the two compute
 * methods turns the dialog's width into three column widths kept in the object, and the public
 * group methods turn their details into rows and pass them to group, which applies those widths.
 * The widths start at 0 and are shared by all later groups, so compute them first, and again
 * before filling a dialog of another size.
 */
#include "gui/ui/DeviceTestDetailsHelper.h"

#include "gui/ui/RuzorEreziMain.h"
#include "gui/xml/CommandRules.h"

namespace ZorbixGui
{

namespace
{

// The height is fetched because the call reports both together, and then dropped.
int dialogWidth(GtkWidget* dialog)
{
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
    return width;
}

} // namespace

// Overwrites the same three fields as computeResultsTextWidth, so the last call decides how the
// next group is laid out.
void DeviceTestDetailsHelper::computeStatusTextWidth(GtkWidget* dialog, int margin)
{
    const DetailWidths widths = statusDetailWidths(dialogWidth(dialog), margin);
    m_totalTextWidth = widths.total;
    m_labelTextWidth = widths.label;
    m_valueTextWidth = widths.value;
}

void DeviceTestDetailsHelper::computeResultsTextWidth(GtkWidget* dialog, int margin)
{
    const DetailWidths widths = resultsDetailWidths(dialogWidth(dialog), margin);
    m_totalTextWidth = widths.total;
    m_labelTextWidth = widths.label;
    m_valueTextWidth = widths.value;
}

void DeviceTestDetailsHelper::group(GtkWidget* parent, const std::string& titleKey,
                                    const std::vector<std::pair<std::string, std::string>>& rows)
{
    GtkWidget* frame = gtk_frame_new(m_main.text(titleKey).c_str());
    // A height of -1 leaves it to the contents, so the frame grows when values wrap.
    gtk_widget_set_size_request(frame, m_totalTextWidth, -1);
    // The table is made with at least one row even when there are no details, so an empty group
    // still shows its titled frame.
    GtkWidget* grid = gtk_table_new(static_cast<guint>(rows.empty() ? 1 : rows.size()), 2, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(grid), 5);
    gtk_table_set_row_spacings(GTK_TABLE(grid), 3);
    gtk_container_add(GTK_CONTAINER(frame), grid);
    guint row = 0;
    for (const auto& item : rows)
    {
        GtkWidget* label = gtk_label_new(item.first.c_str());
        gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.0f);
        gtk_widget_set_size_request(label, m_labelTextWidth, -1);
        gtk_table_attach(GTK_TABLE(grid), label, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
        GtkWidget* value = gtk_label_new(item.second.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(value), TRUE);
        // Alignment 0, 0 puts the text at the top left, which keeps a label level with the first
        // line of a wrapped value.
        gtk_misc_set_alignment(GTK_MISC(value), 0.0f, 0.0f);
        gtk_widget_set_size_request(value, m_valueTextWidth, -1);
        // Only the value column expands, so spare width goes to the values and not to the labels.
        gtk_table_attach(GTK_TABLE(grid), value, 1, 2, row, row + 1,
                         GtkAttachOptions(GTK_FILL | GTK_EXPAND), GTK_FILL, 0, 0);
        ++row;
    }
    gtk_box_pack_start(GTK_BOX(parent), frame, TRUE, TRUE, 0);
}

void DeviceTestDetailsHelper::groupDeviceDetails(GtkWidget* parent,
                                                 const std::map<std::string, std::string>& details)
{
    group(parent, "diaginfo.result.devicedetails.subtitle",
          deviceDetailRows(details, [this](const std::string& key) { return m_main.text(key); }));
}

void DeviceTestDetailsHelper::groupTestDetails(GtkWidget* parent,
                                               const std::map<std::string, std::string>& details)
{
    group(parent, "diaginfo.result.testdetails.subtitle",
          testDetailRows(details, [this](const std::string& key) { return m_main.text(key); }));
}

void DeviceTestDetailsHelper::groupResultDetails(GtkWidget* parent, const std::string& resultText)
{
    group(parent, "diaginfo.result.resultdetails.subtitle",
          {{m_main.text("diaginfo.result.result"), resultText}});
}

} // namespace ZorbixGui
