// The fixed window and command ids of the graphical front end. Worker
// threads and the frame reach the event loop through command events that
// carry one of these ids; page windows take theirs from the counters of
// PageIdBase, restarted at each rebuild.
#pragma once

enum GuiCommandId : int {
    ID_ENTER_KEY = 400,             // the Enter accelerator of a themed frame
    ID_ALT_KEY = 401,               // the Alt accelerator of a themed page with mnemonics
    ID_ESCAPE_KEY = 402,            // the Escape accelerator: the page's Cancel button
    ID_FRAME_TIMER = 403,           // the frame's 1000 ms timer
    ID_SHOW_MAIN_FRAME = 405,       // show and focus the frame once the loop runs
    ID_INSTALLER_INIT_DONE = 4312,  // the initialisation procedure ended (application)
    ID_PROGRESS_UPDATE = 4313,      // a new progress value (frame)
    ID_LOG_FLUSH = 4314,            // move the log buffer into the log view (frame)
    ID_STATUS_TEXT = 4315,          // the status line, the text in the event (frame)
    ID_OPERATION_DONE = 4316        // a special dialog's procedure ended (application)
};

// Where the ids of each kind of page window start.
enum PageIdBase : int {
    DialogButtonIds = 100,
    SubDialogButtonIds = 150,
    FieldControlIds = 200,
    DialogElementIds = 300,
    SubDialogElementIds = 350,
    ExitButtonIds = 500,
    ExitElementIds = 600
};
