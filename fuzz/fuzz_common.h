#pragma once
// Touches every value of a decoded table so that lazy decoding paths run too.
#include "dataset/memtable.h"

inline void touchAll(vx::MemTable& t) {
    for (int r = 0; r < t.recordCount(); ++r)
        for (int f = 0; f < t.fieldCount(); ++f) {
            const QVariant v = t.record(r).value(f);
            (void)v;
        }
}
