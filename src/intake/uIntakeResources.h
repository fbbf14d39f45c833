#pragma once

// Makes the intake library's embedded pictures and preview pages available (idempotent).
void InitIntakeResources();
