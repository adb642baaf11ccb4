// Search roots and file buffers: being written.
