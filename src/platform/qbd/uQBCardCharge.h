#pragma once

// The kit's credit-card charge object.

#include "qbd/uQBExpenseTxn.h"

class TiqbCCCharge : public TiqbExpenseTxn
{
    TAVREL_IQB_COMPONENT("TiqbCCCharge", EiqbCCCharge)

public:
    TiqbCCCharge() : TiqbExpenseTxn(tkCCCharge) {}
};
