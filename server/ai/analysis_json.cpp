/*
 * Turns the analysis records into JSON values and reads them back, converting between the UTF-8 of
 * the records and the string type of the JSON values. The small helpers carry the rules for both
 * directions: a reader checks that a member exists and has the right type before it touches it,
 * and otherwise leaves the field empty or false. So stored text that lacks a member still gives a
 * usable record. Similarity matches are only written here, and a mood is only read.
 */
#include "server/ai/analysis_json.h"

#include "model/text/utf.h"

#include <algorithm>
#include <cmath>

namespace kiv::server::ai {

namespace {

json::Value text(const std::string& s) {
    return json::Value(kiv::fromUtf8(s));
}

json::Value optionalText(const std::optional<std::string>& s) {
    return s ? text(*s) : json::Value(nullptr);
}

std::string stringOf(const json::Value* v) {
    return v != nullptr && v->isString() ? kiv::toUtf8(v->asString()) : std::string();
}

// Keeps "absent" apart from "empty": null, a missing member or another type gives nullopt, while
// "" comes back as a present empty string. optionalText writes the matching null.
std::optional<std::string> optionalStringOf(const json::Value* v) {
    if (v == nullptr || !v->isString()) return std::nullopt;
    return kiv::toUtf8(v->asString());
}

json::Value textList(const std::vector<std::string>& items) {
    json::Array list;
    for (const std::string& item : items) list.push_back(text(item));
    return json::Value(std::move(list));
}

// Elements that are not strings are skipped, so the result can be shorter than the array: ["a", 5,
// "b"] gives two items.
std::vector<std::string> textListOf(const json::Value* v) {
    std::vector<std::string> out;
    if (v == nullptr || !v->isArray()) return out;
    for (const json::Value& item : v->asArray())
        if (item.isString()) out.push_back(kiv::toUtf8(item.asString()));
    return out;
}

// Activities arrive as objects, and just their label is kept. An item with a missing, empty or
// non-string label is dropped, so the callers never quote an empty name.
std::vector<std::string> activityLabels(const json::Value* v) {
    std::vector<std::string> out;
    if (v == nullptr || !v->isArray()) return out;
    for (const json::Value& item : v->asArray()) {
        const json::Value* label = item.get(u"label");
        if (label != nullptr && label->isString() && !label->asString().empty())
            out.push_back(kiv::toUtf8(label->asString()));
    }
    return out;
}

}  // namespace

json::Value analysisToJson(const NoteAnalysis& analysis) {
    json::Object o;
    o.set(u"summary", optionalText(analysis.summary));
    o.set(u"keywords", textList(analysis.keywords));
    o.set(u"reflectionQuestions", textList(analysis.reflectionQuestions));
    json::Array entities;
    for (const SuggestedEntity& e : analysis.suggestedEntities) {
        json::Object entity;
        entity.set(u"name", text(e.name));
        entity.set(u"type", text(e.type));
        entity.set(u"reason", optionalText(e.reason));
        entities.push_back(json::Value(std::move(entity)));
    }
    o.set(u"suggestedEntities", json::Value(std::move(entities)));
    o.set(u"moodInsight", optionalText(analysis.moodInsight));
    const ModelMeta& m = analysis.modelMeta;
    json::Object meta;
    meta.set(u"model", text(m.model));
    meta.set(u"name", text(m.name));
    meta.set(u"id", text(m.id));
    meta.set(u"engine", text(m.engine));
    meta.set(u"cached", json::Value(m.cached));
    meta.set(u"fallback", json::Value(m.fallback));
    // Written only for a fallback answer; analysisFromJson reads it under the same condition, so a
    // reason without the flag is ignored.
    if (m.fallback) meta.set(u"fallbackReason", text(m.fallbackReason));
    meta.set(u"createdAt", text(m.createdAt));
    o.set(u"modelMeta", json::Value(std::move(meta)));
    return json::Value(std::move(o));
}

NoteAnalysis analysisFromJson(const json::Value& value) {
    NoteAnalysis a;
    a.summary = optionalStringOf(value.get(u"summary"));
    a.keywords = textListOf(value.get(u"keywords"));
    a.reflectionQuestions = textListOf(value.get(u"reflectionQuestions"));
    a.moodInsight = optionalStringOf(value.get(u"moodInsight"));
    // An item with missing members still adds an entity with an empty name or type; nothing is
    // filtered here.
    if (const json::Value* list = value.get(u"suggestedEntities");
        list != nullptr && list->isArray())
        for (const json::Value& item : list->asArray())
            a.suggestedEntities.push_back({stringOf(item.get(u"name")), stringOf(item.get(u"type")),
                                           optionalStringOf(item.get(u"reason"))});
    if (const json::Value* meta = value.get(u"modelMeta"); meta != nullptr && meta->isObject()) {
        a.modelMeta.model = stringOf(meta->get(u"model"));
        a.modelMeta.name = stringOf(meta->get(u"name"));
        a.modelMeta.id = stringOf(meta->get(u"id"));
        a.modelMeta.engine = stringOf(meta->get(u"engine"));
        a.modelMeta.createdAt = stringOf(meta->get(u"createdAt"));
        const json::Value* cached = meta->get(u"cached");
        // Only a real JSON true counts; a missing member, a number or a string reads as false.
        a.modelMeta.cached = cached != nullptr && cached->isBool() && cached->asBool();
        const json::Value* fallback = meta->get(u"fallback");
        a.modelMeta.fallback = fallback != nullptr && fallback->isBool() && fallback->asBool();
        if (a.modelMeta.fallback)
            a.modelMeta.fallbackReason = stringOf(meta->get(u"fallbackReason"));
    }
    return a;
}

json::Value matchToJson(const SimilarNoteMatch& match) {
    json::Object o;
    o.set(u"noteId", text(match.noteId));
    o.set(u"title", text(match.title));
    o.set(u"preview", text(match.preview));
    // Scales, rounds and scales back: 0.123456 becomes 1234.56, then 1235, then 0.1235.
    o.set(u"similarity", json::Value(std::round(match.similarity * 10000.0) / 10000.0));
    return json::Value(std::move(o));
}

std::optional<MoodInput> moodFromJson(const json::Value& value) {
    if (!value.isObject()) return std::nullopt;
    const json::Value* v = value.get(u"value");
    // The finite check has to come before the cast below: std::clamp lets NaN through, and
    // converting NaN to int is undefined.
    if (v == nullptr || !v->isNumber() || !std::isfinite(v->asNumber())) return std::nullopt;
    MoodInput mood;
    // Rounds halves up, then clamps while still a double, so a huge number cannot overflow the
    // int: 72.5 gives 73, -3 gives 0 and 140 gives 100.
    mood.value = static_cast<int>(std::clamp(std::floor(v->asNumber() + 0.5), 0.0, 100.0));
    const std::string label = stringOf(value.get(u"label"));
    // An unknown label leaves mood.label empty instead of rejecting the mood; the analyzer then
    // derives the label from the value.
    for (const char* known : {"awful", "bad", "ok", "good", "great"})
        if (label == known) mood.label = label;
    mood.currentActivities = activityLabels(value.get(u"currentActivities"));
    mood.plannedActivities = activityLabels(value.get(u"plannedActivities"));
    return mood;
}

}  // namespace kiv::server::ai
