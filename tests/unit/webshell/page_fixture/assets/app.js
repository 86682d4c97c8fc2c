export const answer = "été ??= \\ ";
