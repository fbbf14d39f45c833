#pragma once

// The windows with the embedded browser (the statement page, What's new, the web dashboard, the file
// preview) are built into a module of their own, tavrel_web.so beside the program, which the program
// loads the first time one of them is asked for. Loading the browser engine costs about 70 MB of
// memory (its own code and relocations, and the graphics context it shares with its pages); the
// program's other windows draw without it, so it is paid only by a user who opens such a window.
//
// Each library reaches its browser windows through a table of its own (TStatementPageWeb,
// TDashboardWeb, TPreviewWeb) that stays empty until the module has started; the module's start
// fills them and registers the browser's URL schemes before any browser object exists. Programs
// that link the browser windows in (the tests) start them the same way on first use. GUI thread.

// Loads and starts the browser windows on the first call; true when they are there. False, once
// said in the log, when the module is missing or does not load: each caller then takes its road for
// a computer that cannot show the page.
bool BrowserPagesReady();

// Called by the browser windows' code as it is loaded (a static initialiser): the start that fills
// the tables. Returns true.
using TBrowserPagesStart = void (*)();
bool LinkBrowserPages(TBrowserPagesStart start);
