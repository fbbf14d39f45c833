#pragma once

// The kit's company object: what QuickBooks says about the company file it has open.

#include "qbd/uQBComponent.h"

class TiqbCompany : public TiqbComponent
{
    TAVREL_IQB_COMPONENT("TiqbCompany", EiqbCompany)

public:
    TiqbCompany() = default;

    // Asks QuickBooks for the company information (opens the connection when needed).
    void Get();

    // Configuration values of the kit. "QBOpencompanyFile": the full path of the company file
    // QuickBooks has open, asked afresh on every call; empty when QuickBooks is not running or has
    // no file open. Other names raise 603.
    QString Config(const QString &setting);

    // For tests: the company's name, filled by Get; empty until then and after Reset.
    QString CompanyName() const { return FCompanyName; }

    void Reset() override;

private:
    QString FCompanyName;
};
