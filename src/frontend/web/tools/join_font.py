"""Joins the interface font's subsets into one variable TrueType font.

    python3 join_font.py <out.ttf> <first subset.woff2> <more subsets.woff2>...

The subsets are cut from one family (same glyph names, axes and masters), so a glyph is taken
from the first subset that holds it: its outline, variations, advance and their deltas, its
class. Character maps are joined, the first subset winning a shared character. The layout tables
are joined lookup by lookup: every subset's lookups follow the earlier ones', and each feature
of each script and language system runs the lookups of all subsets. Applying a substitution or a
mark attachment again changes nothing, but kerning adds up, so a later subset keeps only the
pairs that involve a glyph of none of the earlier subsets. Device variations (kerning, anchors,
carets) are moved into one variation store. The other tables are the first subset's. The
output depends on nothing but the inputs: no time stamp is touched.
"""
import copy
import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import otTables as ot
from fontTools.varLib import builder as varBuilder
from fontTools.varLib import varStore as varStoreLib
from fontTools.varLib.models import noRound


def fail(msg):
    print('join_font: ' + msg, file=sys.stderr)
    sys.exit(1)


def load(path):
    font = TTFont(path, recalcTimestamp=False, lazy=False)
    font.flavor = None
    # Everything is read now, while glyph IDs still mean this subset's glyphs.
    font.ensureDecompiled()
    for tag in ('glyf', 'gvar', 'hmtx', 'cmap', 'fvar', 'HVAR', 'GDEF', 'GSUB', 'GPOS'):
        if tag not in font:
            fail('%s has no %s table' % (path, tag))
    return font


# ---------------------------------------------------------------------------------------------
# Variation deltas

def axisTags(font):
    return [a.axisTag for a in font['fvar'].axes]


def deltasOf(font, store, varIdx):
    """The deltas and region supports of one index of a variation store."""
    data = store.VarData[varIdx >> 16]
    item = data.Item[varIdx & 0xFFFF]
    axes = font['fvar'].axes
    supports = [store.VarRegionList.Region[r].get_support(axes) for r in data.VarRegionIndex]
    return list(item), supports


class MergedStore:
    """One variation store filled from the stores of several subsets."""

    def __init__(self, tags):
        self.builder = varStoreLib.OnlineVarStoreBuilder(tags)

    def add(self, font, store, varIdx):
        if varIdx == ot.NO_VARIATION_INDEX:
            return varIdx
        deltas, supports = deltasOf(font, store, varIdx)
        if not supports:
            # An item without regions varies nowhere: zero for the store's first region.
            supports = [store.VarRegionList.Region[0].get_support(font['fvar'].axes)]
            deltas = [0]
        self.builder.setSupports(supports)
        return self.builder.storeDeltas(deltas, round=noRound)

    def finish(self):
        store = self.builder.finish()
        return store, store.optimize(use_NO_VARIATION_INDEX=False)


def advanceVarIdx(font, glyph):
    hvar = font['HVAR'].table
    if hvar.AdvWidthMap is not None:
        return hvar.AdvWidthMap.mapping[glyph]
    return font.getGlyphID(glyph)


# ---------------------------------------------------------------------------------------------
# Layout

def lookupRecords(subtable):
    """The nested-lookup records of a contextual subtable."""
    for attr in ('SubstLookupRecord', 'PosLookupRecord'):
        if hasattr(subtable, attr):
            yield from getattr(subtable, attr)
    for setAttr, ruleAttr in (('SubRuleSet', 'SubRule'), ('SubClassSet', 'SubClassRule'),
                              ('ChainSubRuleSet', 'ChainSubRule'), ('ChainSubClassSet', 'ChainSubClassRule'),
                              ('PosRuleSet', 'PosRule'), ('PosClassSet', 'PosClassRule'),
                              ('ChainPosRuleSet', 'ChainPosRule'), ('ChainPosClassSet', 'ChainPosClassRule')):
        for ruleSet in getattr(subtable, setAttr, None) or []:
            if ruleSet is None:
                continue
            for rule in getattr(ruleSet, ruleAttr, None) or []:
                for attr in ('SubstLookupRecord', 'PosLookupRecord'):
                    yield from getattr(rule, attr, None) or []


def realSubtable(subtable):
    return subtable.ExtSubTable if hasattr(subtable, 'ExtSubTable') else subtable


def keepNewPairs(lookup, earlier):
    """Drops from a pair-kerning lookup every pair whose two glyphs an earlier subset holds."""
    kept = []
    for wrapped in lookup.SubTable:
        st = realSubtable(wrapped)
        if st.Format == 1:
            firsts, sets = [], []
            for first, pairSet in zip(st.Coverage.glyphs, st.PairSet):
                records = [r for r in pairSet.PairValueRecord
                           if not (first in earlier and r.SecondGlyph in earlier)]
                if records:
                    pairSet.PairValueRecord = records
                    pairSet.PairValueCount = len(records)
                    firsts.append(first)
                    sets.append(pairSet)
            if firsts:
                st.Coverage.glyphs = firsts
                st.PairSet = sets
                st.PairSetCount = len(sets)
                kept.append(wrapped)
            continue
        # Class pairs: the first glyphs of no earlier subset keep every second glyph; those of
        # an earlier subset keep only second glyphs of none, the rest falling to class 0.
        for row in st.Class1Record:
            for attr in ('Value1', 'Value2'):
                value = getattr(row.Class2Record[0], attr, None)
                if value is not None and any(getattr(value, n, 0) for n in ('XPlacement', 'YPlacement', 'XAdvance', 'YAdvance')):
                    fail('a kerning class table gives class 0 a value')
        news = [g for g in st.Coverage.glyphs if g not in earlier]
        olds = [g for g in st.Coverage.glyphs if g in earlier]
        if olds:
            restricted = copy.deepcopy(wrapped)
            rst = realSubtable(restricted)
            rst.Coverage.glyphs = olds
            rst.ClassDef2.classDefs = {g: c for g, c in rst.ClassDef2.classDefs.items() if g not in earlier}
        if news:
            st.Coverage.glyphs = news
            kept.append(wrapped)
        if olds and realSubtable(restricted).ClassDef2.classDefs:
            kept.append(restricted)
    lookup.SubTable = kept
    lookup.SubTableCount = len(kept)


def isPairLookup(lookup):
    if lookup.LookupType == 2:
        return True
    return lookup.LookupType == 9 and all(realSubtable(s).LookupType == 2 for s in lookup.SubTable)


def langSystems(table):
    """(script, language system or None for the default) -> the LangSys record."""
    out = {}
    for sr in table.ScriptList.ScriptRecord:
        if sr.Script.DefaultLangSys is not None:
            out[(sr.ScriptTag, None)] = sr.Script.DefaultLangSys
        for lr in sr.Script.LangSysRecord:
            out[(sr.ScriptTag, lr.LangSysTag)] = lr.LangSys
    return out


def featuresOf(table, langSys):
    """tag -> lookup indices of one language system."""
    out = {}
    indices = list(langSys.FeatureIndex)
    if langSys.ReqFeatureIndex != 0xFFFF:
        fail('a required feature is not supported')
    for i in indices:
        record = table.FeatureList.FeatureRecord[i]
        out.setdefault(record.FeatureTag, []).extend(record.Feature.LookupListIndex)
    return out


def joinLayout(fonts, tag, earlierSets, markSetOffsets):
    tables = [f[tag].table for f in fonts]
    lookups, offsets = [], []
    for i, (font, table) in enumerate(zip(fonts, tables)):
        offsets.append(len(lookups))
        for lookup in table.LookupList.Lookup:
            lookup = copy.deepcopy(lookup)
            if lookup.LookupFlag & 0x0010:
                lookup.MarkFilteringSet += markSetOffsets[i]
            for wrapped in lookup.SubTable:
                for record in lookupRecords(realSubtable(wrapped)):
                    record.LookupListIndex += offsets[i]
            if i > 0 and tag == 'GPOS' and isPairLookup(lookup):
                keepNewPairs(lookup, earlierSets[i])
            lookups.append(lookup)

    # Every language system of any subset; a subset without it contributes its script's
    # default, or the default of its default script.
    systems = {}
    for table in tables:
        for key in langSystems(table):
            systems.setdefault(key, None)
    keys = sorted(systems, key=lambda k: (k[0], '' if k[1] is None else k[1]))
    features = {}  # (tag, lookups) -> index in the new feature list, in first-seen order
    chosen = {}
    for key in keys:
        merged = {}
        for i, table in enumerate(tables):
            own = langSystems(table)
            ls = own.get(key) or own.get((key[0], None)) or own.get(('DFLT', None))
            if ls is None:
                continue
            for ftag, idx in featuresOf(table, ls).items():
                merged.setdefault(ftag, set()).update(j + offsets[i] for j in idx)
        chosen[key] = {ftag: tuple(sorted(idx)) for ftag, idx in merged.items()}
        for ftag, idx in sorted(chosen[key].items()):
            features.setdefault((ftag, idx), None)

    featureKeys = sorted(features)
    index = {k: n for n, k in enumerate(featureKeys)}
    table = copy.deepcopy(tables[0])
    table.LookupList.Lookup = lookups
    table.LookupList.LookupCount = len(lookups)
    table.FeatureList.FeatureRecord = []
    for ftag, idx in featureKeys:
        record = ot.FeatureRecord()
        record.FeatureTag = ftag
        record.Feature = ot.Feature()
        record.Feature.FeatureParams = None
        record.Feature.LookupListIndex = list(idx)
        record.Feature.LookupCount = len(idx)
        table.FeatureList.FeatureRecord.append(record)
    table.FeatureList.FeatureCount = len(featureKeys)

    def langSys(key):
        ls = ot.LangSys()
        ls.LookupOrder = None
        ls.ReqFeatureIndex = 0xFFFF
        ls.FeatureIndex = sorted(index[(ftag, idx)] for ftag, idx in chosen[key].items())
        ls.FeatureCount = len(ls.FeatureIndex)
        return ls

    table.ScriptList.ScriptRecord = []
    for script in sorted({k[0] for k in keys}):
        sr = ot.ScriptRecord()
        sr.ScriptTag = script
        sr.Script = ot.Script()
        sr.Script.DefaultLangSys = langSys((script, None)) if (script, None) in chosen else None
        sr.Script.LangSysRecord = []
        for key in keys:
            if key[0] == script and key[1] is not None:
                lr = ot.LangSysRecord()
                lr.LangSysTag = key[1]
                lr.LangSys = langSys(key)
                sr.Script.LangSysRecord.append(lr)
        sr.Script.LangSysCount = len(sr.Script.LangSysRecord)
        table.ScriptList.ScriptRecord.append(sr)
    table.ScriptList.ScriptCount = len(table.ScriptList.ScriptRecord)
    if hasattr(table, 'FeatureVariations'):
        table.FeatureVariations = None
    return table


def joinGDEF(fonts, owner, glyphOrder):
    tables = [f['GDEF'].table for f in fonts]
    gdef = copy.deepcopy(tables[0])
    classes = {}
    for font, table in zip(fonts, tables):
        for g, c in table.GlyphClassDef.classDefs.items():
            classes.setdefault(g, c)
    gdef.GlyphClassDef.classDefs = classes
    if gdef.LigCaretList is not None:
        carets = {}
        for table in tables:
            if table.LigCaretList is None:
                continue
            for g, lig in zip(table.LigCaretList.Coverage.glyphs, table.LigCaretList.LigGlyph):
                carets.setdefault(g, lig)
        order = {g: n for n, g in enumerate(glyphOrder)}
        names = sorted(carets, key=order.__getitem__)
        gdef.LigCaretList.Coverage.glyphs = names
        gdef.LigCaretList.LigGlyph = [carets[g] for g in names]
        gdef.LigCaretList.LigGlyphCount = len(names)
    offsets = []
    sets = []
    for table in tables:
        offsets.append(len(sets))
        if table.MarkGlyphSetsDef is not None:
            sets.extend(table.MarkGlyphSetsDef.Coverage)
    if gdef.MarkGlyphSetsDef is not None:
        gdef.MarkGlyphSetsDef.Coverage = sets
        gdef.MarkGlyphSetsDef.MarkSetCount = len(sets)
    return gdef, offsets


# ---------------------------------------------------------------------------------------------

def joinedGlyphOrder(fonts):
    """One glyph order in which every subset's glyphs keep their relative order (each subset's
    order is part of the family's), so that every coverage table stays sorted. Among glyphs that
    may come next, the one of the earliest subset, earliest in it, comes first."""
    import heapq
    rank, after, before = {}, {}, {}
    for i, f in enumerate(fonts):
        order = f.getGlyphOrder()
        for n, g in enumerate(order):
            rank.setdefault(g, (i, n))
            after.setdefault(g, set())
            before.setdefault(g, 0)
        for a, b in zip(order, order[1:]):
            if b not in after[a]:
                after[a].add(b)
                before[b] += 1
    ready = [(rank[g], g) for g in rank if before[g] == 0]
    heapq.heapify(ready)
    out = []
    while ready:
        _, g = heapq.heappop(ready)
        out.append(g)
        for b in sorted(after[g]):
            before[b] -= 1
            if before[b] == 0:
                heapq.heappush(ready, (rank[b], b))
    if len(out) != len(rank):
        fail('the subsets order their glyphs differently')
    return out


def main(argv):
    if len(argv) < 3:
        fail('usage: join_font.py <out.ttf> <subset.woff2>...')
    out, paths = argv[0], argv[1:]
    fonts = [load(p) for p in paths]
    base = fonts[0]
    tags = axisTags(base)
    for p, f in zip(paths, fonts):
        if axisTags(f) != tags:
            fail('%s has other axes' % p)

    # Characters: the first subset wins a shared one.
    chars = {}
    for f in fonts:
        for code, g in sorted(f.getBestCmap().items()):
            chars.setdefault(code, g)

    glyphOrder = joinedGlyphOrder(fonts)
    owner = {}
    for i, f in enumerate(fonts):
        for g in f.getGlyphOrder():
            owner.setdefault(g, i)
    earlierSets = []
    seen = set()
    for f in fonts:
        earlierSets.append(frozenset(seen))
        seen.update(f.getGlyphOrder())

    # Device variations of the layout tables, moved into one store.
    devices = MergedStore(tags)
    for f in fonts:
        gdef = f['GDEF'].table
        used = set()
        gdef.collect_device_varidxes(used)
        f['GPOS'].table.collect_device_varidxes(used)
        mapping = {v: devices.add(f, gdef.VarStore, v) for v in sorted(used)}
        gdef.remap_device_varidxes(mapping)
        f['GPOS'].table.remap_device_varidxes(mapping)

    gdef, markSetOffsets = joinGDEF(fonts, owner, glyphOrder)
    gsub = joinLayout(fonts, 'GSUB', earlierSets, markSetOffsets)
    gpos = joinLayout(fonts, 'GPOS', earlierSets, markSetOffsets)
    store, optimized = devices.finish()
    gdef.VarStore = store
    gdef.remap_device_varidxes(optimized)
    gpos.remap_device_varidxes(optimized)

    # Advance deltas.
    advances = MergedStore(tags)
    advanceIdx = {}
    for g in glyphOrder:
        f = fonts[owner[g]]
        advanceIdx[g] = advances.add(f, f['HVAR'].table.VarStore, advanceVarIdx(f, g))
    hvarStore, hvarMap = advances.finish()

    # Glyph data from each glyph's owner.
    glyf = base['glyf']
    glyphs, variations, metrics = {}, {}, {}
    for g in glyphOrder:
        f = fonts[owner[g]]
        glyph = f['glyf'][g]
        glyph.expand(f['glyf'])
        glyphs[g] = glyph
        variations[g] = f['gvar'].variations.get(g, [])
        metrics[g] = f['hmtx'].metrics[g]

    base.setGlyphOrder(glyphOrder)
    glyf.glyphOrder = glyphOrder
    glyf.glyphs = glyphs
    base['gvar'].variations = variations
    base['hmtx'].metrics = metrics
    if 'post' in base and hasattr(base['post'], 'extraNames'):
        base['post'].extraNames = []
        base['post'].mapping = {}

    hvar = base['HVAR'].table
    hvar.VarStore = hvarStore
    hvar.AdvWidthMap = varBuilder.buildVarIdxMap([hvarMap[advanceIdx[g]] for g in glyphOrder], glyphOrder)
    hvar.LsbMap = None
    hvar.RsbMap = None

    base['GDEF'].table = gdef
    base['GSUB'].table = gsub
    base['GPOS'].table = gpos

    for sub in base['cmap'].tables:
        if sub.isUnicode():
            # Read first: a subtable never read would be written back from its old bytes.
            _ = sub.cmap
            sub.cmap = {c: g for c, g in sorted(chars.items()) if sub.format != 4 or c <= 0xFFFF}
    os2 = base['OS/2']
    os2.usFirstCharIndex = min(min(chars), 0xFFFF)
    os2.usLastCharIndex = min(max(chars), 0xFFFF)
    os2.recalcUnicodeRanges(base)
    if hasattr(os2, 'recalcAvgCharWidth'):
        os2.recalcAvgCharWidth(base)

    base.save(out, reorderTables=True)
    verify(out, paths, glyphOrder, owner, chars)


def verify(out, paths, glyphOrder, owner, chars):
    """Reads the written font back: every glyph as its owner has it, every character mapped."""
    joined = TTFont(out, recalcTimestamp=False)
    sources = [TTFont(p, recalcTimestamp=False) for p in paths]
    if joined.getGlyphOrder() != glyphOrder:
        fail('the written glyph order differs')
    if joined.getBestCmap() != chars:
        fail('the written character map differs')
    for g in glyphOrder:
        src = sources[owner[g]]
        if joined['hmtx'][g] != src['hmtx'][g]:
            fail('the advance of %s differs' % g)
        a = joined['glyf'][g].getCoordinates(joined['glyf'])
        b = src['glyf'][g].getCoordinates(src['glyf'])
        if list(a[0]) != list(b[0]) or list(a[1]) != list(b[1]):
            fail('the outline of %s differs' % g)
        if len(joined['gvar'].variations.get(g, [])) != len(src['gvar'].variations.get(g, [])):
            fail('the variations of %s differ' % g)
    print('join_font: %s: %d glyphs, %d characters' % (out, len(glyphOrder), len(chars)))


if __name__ == '__main__':
    main(sys.argv[1:])
