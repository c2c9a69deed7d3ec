// The help tab: a framed, read-only styled text view, and the pack of a package shown in it
// with its colours, bold runs and separator bars. Texts are inserted as they are (no markup).
#include "gui/ui/RuzorEreziMain.h"

#include "gui/ui/TreeParser.h"
#include "gui/xml/HelpText.h"

namespace ZorbixGui
{

namespace
{

// Gives the name under which createTags registers the tag for a style. The two functions must
// spell the names alike, because the text is inserted with tags looked up by name. Null means that
// the run goes in without a tag.
const char* tagName(HelpRun::Style style)
{
    switch (style)
    {
    case HelpRun::Style::Plain:
        return nullptr;
    case HelpRun::Style::DeviceName:
    case HelpRun::Style::TestsHeading:
        return "zorbix-magenta-bold";
    case HelpRun::Style::Heading:
    case HelpRun::Style::Dash:
        return "zorbix-black-bold";
    case HelpRun::Style::Separator:
        return "zorbix-separator";
    case HelpRun::Style::TestName:
        return "zorbix-blue-bold";
    }
    // A style value without a case above ends up here and is shown like plain text.
    return nullptr;
}

// The tags live in the buffer's tag table, so they outlast every change of the text and one call
// for each buffer is enough.
void createTags(GtkTextBuffer* buffer)
{
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    // The separator tag is created last, so finding it means that the other three are there too. A
    // second tag of the same name would be refused by the table.
    if (gtk_text_tag_table_lookup(table, "zorbix-separator") != nullptr)
        return;
    gtk_text_buffer_create_tag(buffer, "zorbix-magenta-bold", "foreground", "#800080", "weight",
                               PANGO_WEIGHT_BOLD, nullptr);
    gtk_text_buffer_create_tag(buffer, "zorbix-black-bold", "foreground", "#000000", "weight",
                               PANGO_WEIGHT_BOLD, nullptr);
    gtk_text_buffer_create_tag(buffer, "zorbix-blue-bold", "foreground", "#0000FF", "weight",
                               PANGO_WEIGHT_BOLD, nullptr);
    // The bar covers the line's whole width, not only its five blanks.
    gtk_text_buffer_create_tag(buffer, "zorbix-separator", "paragraph-background", "#808080",
                               nullptr);
}

} // namespace

// Needs the notebook to exist already, since appendTab adds the finished page to it.
void RuzorEreziMain::createHelpTab()
{
    m_helpList = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(m_helpList), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(m_helpList), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(m_helpList), GTK_WRAP_WORD);
    createTags(gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_helpList)));
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scroller), m_helpList);
    GtkWidget* group = gtk_frame_new(text("diaginfo.help.title").c_str());
    gtk_container_add(GTK_CONTAINER(group), scroller);
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), group, TRUE, TRUE, 0);
    appendTab(box, "diaginfo.tab.help", true);
}

// A row lookup set in m_selectionRowData takes precedence over the tree parser. With neither of
// them the row simply has no data, which callers see as nullopt.
std::optional<std::string> RuzorEreziMain::selectionRowData(GtkTreePath* row,
                                                           const std::string& name) const
{
    if (m_selectionRowData)
        return m_selectionRowData(row, name);
    return m_treeParser ? m_treeParser->rowData(row, name) : std::nullopt;
}

// Replaces the whole content of the tab with the help for the key.
void RuzorEreziMain::displayHelpText(const std::string& key)
{
    gtk_text_view_set_editable(GTK_TEXT_VIEW(m_helpList), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(m_helpList), GTK_WRAP_WORD);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_helpList));
    gtk_text_buffer_set_text(buffer, "", 0);
    // Without a help handler the pack is null. The layout still runs and gets the key and the
    // catalogue lookup to work with.
    const std::shared_ptr<const HelpText> pack =
        m_helpHandler ? m_helpHandler->getHelpPack(key) : nullptr;
    const CatalogueLookup lookup = [this](const std::string& k) { return text(k); };
    for (const HelpRun& run : layoutHelpText(pack.get(), key, lookup))
    {
        // Each insertion changes the buffer and makes older iterators invalid, so the end is
        // fetched again for every run. This also keeps the runs in their layout order.
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        const char* tag = tagName(run.style);
        if (tag == nullptr)
            gtk_text_buffer_insert(buffer, &end, run.text.data(),
                                   static_cast<gint>(run.text.size()));
        else
            gtk_text_buffer_insert_with_tags_by_name(
                buffer, &end, run.text.data(), static_cast<gint>(run.text.size()), tag, nullptr);
    }
}

} // namespace ZorbixGui
