#pragma once

// The Revaz Odizuzidud terms dialog (TfSmartConsent): asking for agreement (saved on the service and
// remembered on this computer), or only showing the terms. GUI thread only.

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class TCardButton;
class TSmartHeader;

class TfSmartConsent : public QDialog
{
    Q_OBJECT

public:
    // AAgree: ask for agreement; otherwise only show the terms with a Close button.
    static TfSmartConsent *CreateFor(bool AAgree);

    TSmartHeader *FHeader = nullptr;
    bool FAgree = false;
    QCheckBox *FCb = nullptr;
    TCardButton *FBOk = nullptr;

private:
    TfSmartConsent() = default;
    void Build();
    void AgreeClick();
};

// Shows the terms asking for agreement; true when the user agreed and it was saved.
bool AskSmartConsent();
// Shows the terms read-only.
void ShowSmartTerms();
