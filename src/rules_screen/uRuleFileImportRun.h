#pragma once

// The rules window's import items with their cards: "Import ... Rules for this Client" (one page)
// and "Import General Journal Rules (Master File)". Every row is saved through the page's table,
// which writes it to the service at once; a save that stops part way takes back what it saved, and
// the master file's old rules are removed only after every new one was saved. GUI thread.

#include <functional>

class QWidget;
class TMemTable;

// What the window hands the import of one page.
struct TImportPage
{
    int Page = 0;                       // 0 journal, 1 deposit, 2 debit
    TMemTable *Table = nullptr;         // the page's rule table
    std::function<void()> ClearSearch;  // empties the page's search so the added rows show
    std::function<void()> Refreshed;    // the window's counts and buttons after the import
};

void ImportRulesForClient(QWidget *owner, const TImportPage &page);
// all: the firm's journal rules (Table_All_Rules); journal: the current client's (re-read after).
void ImportMasterFile(QWidget *owner, const TImportPage &journal);
