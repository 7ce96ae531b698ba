// The keys read ahead: what one read of the backend supplied beyond the key
// asked for waits here, in the platform's form (a byte, or 0 and a scan code),
// until the next key reads take it.
#pragma once
#include <cstdint>

// The most bytes one read of the backend may supply.
constexpr int KeyQueueCapacity = 256;

bool KeyQueueEmpty();
// Replaces the queue's contents with the n bytes of keys (n <= KeyQueueCapacity).
void KeyQueueFill(const uint8_t* keys, int n);
// The next byte. Pre: the queue is not empty.
uint8_t KeyQueueTake();
// Drops every key typed ahead: the queue's and the backend's (DiscardTypeahead).
void KeyQueueDrop();
