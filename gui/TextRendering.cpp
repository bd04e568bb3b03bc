// The long texts of a page: an HtmlEditText, PlainEditText or RichEditText
// element shows a payload file, written in the installer's own markup
// (Details "QuerlMarkdown") or in the window's native format (HTML, plain
// text, RTF). A false condition or a file that cannot be read leaves the
// element without a window; markup that does not parse leaves it empty.
//
// On a themed page every long text (and the file log) is drawn in the
// element's FgColour on its BkgColour; without an FgColour, in the first of
// the theme's text colours that is readable on the background it is drawn
// on (its BkgColour, or the page's colour), else in black or white.
#include <string>

#include <wx/font.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "engine/DialogModel.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/SystemRecords.h"
#include "foundation/ErrorChain.h"
#include "foundation/RefString.h"
#include "foundation/StringUtils.h"
#include "frontend/markup/HtmlTranslator.h"
#include "frontend/markup/MarkdownDocument.h"
#include "frontend/markup/PlainTextTranslator.h"
#include "frontend/markup/RichEditTranslator.h"
#include "frontend/markup/RtfTextConverter.h"
#include "gui/MainFrame.h"
#include "gui/controls/LongTexts.h"
#include "gui/controls/ThemeColours.h"
#include "gui/layout/TextStyle.h"

namespace {

constexpr long LongTextStyle = wxTE_MULTILINE | wxTE_READONLY | wxBORDER_STATIC | wxVSCROLL;
constexpr int32_t MarkdownIndentWidth = 4;
constexpr int32_t RichTextIndentWidth = 120;  // tenths of a millimetre per list level

int32_t defaultGuiPointSize()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
}

// The options every long text's markup is parsed with.
MarkdownOptions parserOptions()
{
    MarkdownOptions options;
    options.flags = MarkdownOptions::CallerFlags;
    options.indentWidth = MarkdownIndentWidth;
    options.separator = ' ';
    return options;
}

// The alias's bytes as a text: the payload's data carries no terminator,
// the converters read up to one.
bool readAliasText(InstallExchangeInfo* installer, const char* alias, std::string& text)
{
    if (installer == nullptr || alias == nullptr || alias[0] == 0) return false;
    ErrorChain error;
    AliasData data;
    if (!installer->GetAliasData(&error, alias, &data)->isEmpty()) return false;
    if (data.data != nullptr && data.size > 0) text.assign(data.data, size_t(data.size));
    return true;
}

}  // namespace

LongTextColours MainFrame::longTextColours(const ControlRecord& record, const wxColour& unsetBackground)
{
    LongTextColours colours;
    const uint32_t background = record.style.colours[ColourBackground];
    colours.background = background != UnsetColour ? opaqueThemeColour(background) : unsetBackground;
    uint32_t foreground = record.style.colours[ColourForeground];
    // The theme gives the file log ActiveText when the script gives it no
    // FgColour: that one is chosen like the others.
    if (record.type == ControlList && foreground == installer->getThemeColour(ThemeActiveText))
        foreground = UnsetColour;
    if (foreground != UnsetColour) {
        colours.text = opaqueThemeColour(foreground);
        return colours;
    }
    const uint32_t candidates[] = {
        installer->getThemeColour(ThemeActiveText), installer->getThemeColour(ThemeDialogForeground),
        installer->getThemeColour(ThemeInputBoxText), installer->getThemeColour(ThemeFieldForeground),
        installer->getThemeColour(ThemeButtonsText)};
    colours.text = toWx(
        readableTextColour(toRgb(colours.background), candidates, int32_t(sizeof candidates / sizeof candidates[0])));
    return colours;
}

wxWindow* MainFrame::createHtmlText(const ControlRecord& record, int32_t id, const wxPoint& position,
                                    const wxSize& size)
{
    if (!conditionHolds(record.condition)) return nullptr;
    std::string content;
    if (!readAliasText(installer, record.content, content)) return nullptr;
    LongTextHtmlWindow* view =
        new LongTextHtmlWindow(panel, id, position, size, wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION, "htmlWindow");
    view->SetDoubleBuffered(true);
    const TextStyle style = parseTextStyle(record.details, defaultGuiPointSize());
    const bool custom = themed();
    const LongTextColours colours = custom ? longTextColours(record, panel->GetBackgroundColour()) : LongTextColours();
    wxString page;
    if (style.markdown) {
        MarkdownDocument document(parserOptions());
        if (document.parse(content.c_str()).status == 0) {
            InstallerHtmlTranslatorOptions options;
            options.writeHeader = true;
            options.writeFooter = true;
            options.indentWidth = 1;
            options.baseIndent = 2;
            options.headingAlignment = style.hAlign;
            options.paragraphAlignment = style.tAlign;
            options.indentChar = '\t';
            options.newlineChar = '\n';
            if (custom) {
                options.useColour = true;
                options.colour = sinkColour(colours.text);
            }
            InstallerHTMLTranslator translator(options);
            document.translate(translator);
            page = wxString::FromUTF8(translator.getResultCStr());
        }
    } else if (custom) {
        const RefString colour = formatHtmlColour(sinkColour(colours.text));
        const RefString coloured = colourHtmlBody(content.c_str(), colour.textOrEmpty());
        page = wxString::FromUTF8(coloured.textOrEmpty());
    } else {
        page = wxString::FromUTF8(content.c_str());
    }
    if (style.fontSize > 0) view->SetStandardFonts(style.fontSize, wxEmptyString, wxEmptyString);
    view->SetPage(page);
    // A new page makes the view white; on a themed page it takes the
    // background its text colour was chosen for (the builder sets the
    // element's own background, when it has one, again).
    if (custom) view->SetBackgroundColour(colours.background);
    return view;
}

wxWindow* MainFrame::createPlainText(const ControlRecord& record, int32_t id, const wxPoint& position,
                                     const wxSize& size)
{
    if (!conditionHolds(record.condition)) return nullptr;
    std::string content;
    if (!readAliasText(installer, record.content, content)) return nullptr;
    wxTextCtrl* text =
        new wxTextCtrl(panel, id, wxEmptyString, position, size, LongTextStyle, wxDefaultValidator, "text");
    text->Hide();
    const TextStyle style = parseTextStyle(record.details, defaultGuiPointSize());
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (style.fontSize > 0) font.SetPointSize(style.fontSize);  // no size given: the font's own
    text->SetFont(font);
    if (style.markdown) {
        MarkdownOptions options = parserOptions();
        MarkdownDocument document(options);
        if (document.parse(content.c_str()).status == 0) {
            options.flags = InstallerPlainTextTranslator::ListIndent;
            options.indentChar = '\t';
            options.bulletChar = '-';
            options.indentWidth = 1;
            options.separator = 0;
            InstallerPlainTextTranslator translator(options);
            document.translate(translator);
            text->AppendText(wxString::FromUTF8(translator.getResultCStr()));
        }
    } else {
        removeChar(&content[0], '\r', -1);
        text->AppendText(wxString::FromUTF8(content.c_str()));
    }
    // Appending leaves the view at the end; the text is read from its top.
    text->SetInsertionPoint(0);
    text->ShowPosition(0);
    if (themed()) {
        // On the page's colour, not on the system's window colour, unless
        // the element has a background of its own.
        const LongTextColours colours = longTextColours(record, panel->GetBackgroundColour());
        text->SetForegroundColour(colours.text);
        text->SetBackgroundColour(colours.background);
    }
    return text;
}

wxWindow* MainFrame::createRichText(const ControlRecord& record, int32_t id, const wxPoint& position,
                                    const wxSize& size)
{
    if (!conditionHolds(record.condition)) return nullptr;
    std::string content;
    if (!readAliasText(installer, record.content, content)) return nullptr;
    wxRichTextCtrl* rich =
        new wxRichTextCtrl(panel, id, wxEmptyString, position, size, LongTextStyle, wxDefaultValidator, "text");
    rich->Hide();
    const TextStyle style = parseTextStyle(record.details, defaultGuiPointSize());
    const bool sized = style.fontSize > 0;
    if (sized) rich->BeginFontSize(style.fontSize);
    const bool custom = themed();
    const LongTextColours colours = custom ? longTextColours(record, panel->GetBackgroundColour()) : LongTextColours();
    WxRichTextSink sink(rich);
    if (style.markdown) {
        MarkdownOptions options = parserOptions();
        MarkdownDocument document(options);
        if (document.parse(content.c_str()).status == 0) {
            options.flags = WxRichEditTranslator::ListIndent | (custom ? WxRichEditTranslator::TextColour : 0);
            options.indentWidth = RichTextIndentWidth;
            options.separator = custom ? int32_t(sinkColour(colours.text)) : 0;
            WxRichEditTranslator translator(sink, options);
            document.translate(translator);
        }
    } else {
        // The document's own colours show as written on the system's
        // window colour, the paper they were chosen for; on a themed page
        // only where they read on its background.
        wxRTFCallback callback(sink, colours.text, custom ? colours.background : wxColour());
        RtfTextConverter converter;
        converter.init();
        converter.setCallback(&callback);
        converter.convert(content.c_str(), RtfTextConverter::PlainMode, 0);
        converter.release();
    }
    if (sized) rich->EndStyle();
    if (custom) rich->SetBackgroundColour(colours.background);
    rich->Show();
    return rich;
}
