// The manual: a page for every topic of the context help, reachable from the contents, and no
// link or picture inside it that leads nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "help/context_help_table.h"

namespace {

namespace fs = std::filesystem;

const fs::path kManual = fs::path(VEXOLITE_SOURCE_DIR) / "docs" / "manual";

std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The href and src targets of a page that stay inside the manual (no scheme).
std::vector<std::string> LocalLinks(const std::string &html) {
    std::vector<std::string> links;
    static const std::regex link(R"re((?:href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1];
        if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
        links.push_back(target);
    }
    return links;
}

// The id attributes of a page, for links with a fragment.
std::set<std::string> Anchors(const std::string &html) {
    std::set<std::string> ids;
    static const std::regex id(R"re((?:id|name)\s*=\s*"([^"]*)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it)
        ids.insert((*it)[1]);
    return ids;
}

TEST(Manual, EveryContextHelpTopicHasAPageListedInTheContents) {
    const std::string contents = ReadText(kManual / "contents.htm");
    ASSERT_TRUE(fs::exists(kManual / "index.htm"));
    for (size_t i = 0; i < ContextHelpRowCount(); ++i) {
        const std::string topic = ContextHelpRows()[i].topic;
        EXPECT_TRUE(fs::is_regular_file(kManual / topic)) << topic;
        EXPECT_NE(contents.find("href=\"" + topic + "\""), std::string::npos) << topic << " is not in the contents";
    }
}

TEST(Manual, NoLinkOrPictureInsideTheManualIsBroken) {
    int pages = 0;
    for (const auto &entry : fs::directory_iterator(kManual)) {
        if (entry.path().extension() != ".htm") continue;
        ++pages;
        const std::string html = ReadText(entry.path());
        EXPECT_NE(html.find("<title>"), std::string::npos) << entry.path().filename();
        for (const std::string &link : LocalLinks(html)) {
            const size_t hash = link.find('#');
            const std::string file = link.substr(0, hash);
            const fs::path target = file.empty() ? entry.path() : kManual / file;
            EXPECT_TRUE(fs::is_regular_file(target)) << entry.path().filename() << " -> " << link;
            if (hash != std::string::npos && fs::is_regular_file(target)) {
                EXPECT_TRUE(Anchors(ReadText(target)).count(link.substr(hash + 1))) << entry.path().filename() << " -> " << link;
            }
        }
    }
    EXPECT_EQ(pages, 34);  // the 32 topics, the start page and the contents
}

}  // namespace
