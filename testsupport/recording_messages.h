// Records the message boxes shown while it lives, instead of showing them.
#pragma once

#include <functional>
#include <vector>

#include "message_box.h"

namespace velmar::test {

class RecordingMessages final : public MessagePresenter {
public:
    RecordingMessages() : previous_(setMessagePresenter(this)) {}
    ~RecordingMessages() override { setMessagePresenter(previous_); }
    RecordingMessages(const RecordingMessages&) = delete;
    RecordingMessages& operator=(const RecordingMessages&) = delete;

    void present(QWidget* parent, const Message& message) override {
        shown.push_back(message);
        parents.push_back(parent);
        if (onShow) onShow(message);
    }

    std::vector<Message> shown;
    std::vector<QWidget*> parents;
    // Runs while a box is "open", as a user's reaction would.
    std::function<void(const Message&)> onShow;

private:
    MessagePresenter* previous_;
};

}  // namespace velmar::test
