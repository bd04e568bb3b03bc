// A program built from the engine for the end-to-end test: packed by the
// packer, it opens its own payload through the offset marker, verifies its
// checksum, initialises the installer on it, runs the steps of the script
// pass that read the model, and lists the product, the dialogs, the control
// variables and the colours through a front end that prints each line.
//
// Exit codes: 0 listed, 2 no payload attached, 3 checksum mismatch, 4 the
// installer could not be initialised, 5 a step of the pass failed.
#include <cstdio>
#include <string>

#include "engine/Installer.h"
#include "payload/InstallerChecksum.h"
#include "payload/PayloadLocation.h"
#include "foundation/ConsoleOutput.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Prints every line handed to the detail log, and each recorded call that
// is not a log line.
class PrintingUI : public RecordingUI {
public:
    PrintingUI() : RecordingUI(1) {}
    int32_t appendLogLine(const char* text, bool flush) override
    {
        // printf needs a real string for %s, so null text prints nothing; the call still goes on
        // to the base class, whose result is returned.
        if (text != nullptr) std::printf("%s\n", text);
        return RecordingUI::appendLogLine(text, flush);
    }
    void showSplashScreen(const AliasData& image, int32_t width, int32_t height) override
    {
        // The cast makes the argument match %lld whatever integer type the size has.
        std::printf("splash %dx%d, %lld bytes\n", width, height, static_cast<long long>(image.size));
        RecordingUI::showSplashScreen(image, width, height);
    }
};

// Pads to eight upper-case digits, so colours line up and compare as text: 0xFF becomes
// "000000FF". Eight digits and the terminator fit the 16 bytes.
std::string hex(uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", colour);
    return text;
}

// Sends the listing through the front end rather than straight to printf, so it shares one output
// path with the lines the installer itself logs.
void line(InstallerUI& ui, const std::string& text)
{
    ui.appendLogLine(text.c_str(), false);
}

// One buffer serves all four getters, so each result has to be printed before the next call
// overwrites it.
void listProduct(Installer& installer, InstallerUI& ui)
{
    char buffer[1024];
    installer.getFullName(buffer, sizeof(buffer));
    line(ui, std::string("product ") + buffer);
    installer.getTitle(buffer, sizeof(buffer));
    line(ui, std::string("title ") + buffer);
    installer.getFullVersion(buffer, sizeof(buffer));
    line(ui, std::string("version ") + buffer);
    installer.getWebsite(buffer, sizeof(buffer));
    line(ui, std::string("website ") + buffer);
}

// The count calls take (dialog, sub), but the record calls take (dialog, index, sub). All are
// plain integers, so swapped arguments would still compile and read another record.
void listPage(Installer& installer, InstallerUI& ui, int32_t dialog, int32_t sub, const std::string& indent)
{
    for (int32_t i = 0; i < installer.getControlCount(dialog, sub); ++i) {
        const ControlRecord* c = installer.getControl(dialog, i, sub);
        line(ui,
             indent + "control " + std::to_string(c->type) + " " + std::to_string(c->style.x) + "," +
                 std::to_string(c->style.y) + " fg " + hex(c->style.colours[ColourForeground]) + " bg " +
                 hex(c->style.colours[ColourBackground]));
    }
    for (int32_t i = 0; i < installer.getFieldCount(dialog, sub); ++i) {
        const FieldRecord* f = installer.getField(dialog, i, sub);
        line(ui, indent + "field " + std::to_string(f->type) + " " + f->variable + " \"" + f->label + "\"");
    }
    for (int32_t i = 0; i < installer.getButtonCount(dialog, sub); ++i) {
        const ButtonRecord* b = installer.getButton(dialog, i, sub);
        line(ui,
             indent + "button \"" + b->label + "\" shift " + std::to_string(b->dialogShift) + " flags " +
                 std::to_string(b->flags) + " action \"" + b->action + "\"");
    }
}

// Passes -1 as the sub-index throughout; no other sub-index is listed.
void listDialogs(Installer& installer, InstallerUI& ui)
{
    for (int32_t d = 0; d < installer.getDialogCount(); ++d) {
        const DialogRecord* dialog = installer.getDialog(d, -1);
        DialogColours colours = installer.getDialogColours(d, -1);
        // Colours are printed background first, then foreground, while the control lines of
        // listPage give the foreground first.
        line(ui,
             std::string("dialog ") + dialog->name + " " + std::to_string(installer.getDialogWidth(d)) + "x" +
                 std::to_string(installer.getDialogHeight(d)) + " special " + std::to_string(dialog->specialFlags) +
                 " colours " + hex(colours.background) + "/" + hex(colours.foreground) + " triggers " +
                 std::to_string(dialog->triggers.count));
        listPage(installer, ui, d, -1, "  ");
    }
    if (installer.getExitConfirmationDialog() != nullptr) line(ui, "exit confirmation");
}

void listSettings(Installer& installer, InstallerUI& ui)
{
    // The last slot is itself valid, hence <= here where the count-based loops use <.
    for (int32_t slot = FirstControlVariableSlot; slot <= LastControlVariableSlot; ++slot) {
        const char* name = installer.getControlVariableName(slot);
        // Slots with an empty name are skipped but the number is printed, so with only slots 1 and
        // 3 named the gap at 2 stays visible.
        if (name[0] != 0) line(ui, "control variable " + std::to_string(slot) + " " + name);
    }
    for (int32_t i = 0; i < ThemeColourCount; ++i) {
        if (installer.getThemeColour(i) != UnsetColour) {
            line(ui, "theme " + std::to_string(i) + " " + hex(installer.getThemeColour(i)));
        }
    }
    const UiConfigurationRecord* config = installer.getUiConfiguration();
    line(ui,
         "frameless " + std::to_string(config->frameless) + " buttons " + std::to_string(config->dialogButtonsVersion) +
             " checkboxes " + std::to_string(config->checkBoxVersion));
}

}  // namespace

int main()
{
    // The comma operator prints the message first and then yields 2 as the value returned; the
    // later failure exits work the same way.
    if (!hasAttachedPayload()) return std::printf("no payload is attached\n"), 2;
    char self[Installer::PathSize];
    // The || stops at a failed path lookup, so the checksum is never computed from an unfilled
    // buffer; that failure also exits with 3.
    if (!getProcessModulePath(self, int32_t(sizeof(self)), 0) || !verifyInstallerChecksum(self)) {
        return std::printf("The checksum of the installation does not match.\n"), 3;
    }
    ScriptedPlatform installer;
    PrintingUI ui;
    installer.setUiKind(ui.isGraphical());
    ErrorChain error;
    installer.getVariableManager()->init(&error, "HostInstallation", &installer, nullptr);
    // An empty error chain means success. On failure the message is taken from the chain passed
    // in.
    if (!installer.init(&error, self, payloadOffsetFromMarker(), InitMakeBackups)->isEmpty()) {
        return std::printf("init: %s\n", ErrorChain::toString(&error).textOrEmpty()), 4;
    }
    // Set before the splash screen and the steps, so that both run with the variable already in
    // place.
    installer.getVariableManager()->setValue("PRODUCT", "Harbour");
    installer.showSplashScreen(&ui);
    // The order matters: the colour theme is applied last, after the steps for themes and dialogs
    // have run.
    for (Installer::ScriptStep step :
         {Installer::StepProductDescription, Installer::StepColourThemes, Installer::StepUiConfiguration,
          Installer::StepDialogs, Installer::StepControlVariables, Installer::StepApplyColourTheme}) {
        // The first non-zero result ends the run before any listing, though the splash line and
        // logged lines may already be printed.
        if (installer.runScriptStep(step, &ui) != 0) return std::printf("step %d failed\n", step), 5;
    }
    // These read the model that the steps above filled in, so they can only come after the loop.
    listProduct(installer, ui);
    listDialogs(installer, ui);
    listSettings(installer, ui);
    std::fflush(stdout);
    return 0;
}
