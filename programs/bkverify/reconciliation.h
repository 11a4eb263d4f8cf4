// Bank statement reconciliation, the second job of BKVERIFY (function
// code "7").
#pragma once

namespace cashbook {

// Runs the reconciliation and ends with the return-to-menu sequence.
void RunReconciliation();

}  // namespace cashbook
